// The file system, addressed with Windows path texts ("C:\Users\ann\x.json", either separator). Names are
// looked up without regard to letter case, as on NTFS. Errors carry the Windows code and message.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/clock.h"
#include "platform/os_error.h"

namespace corvane::platform {

// `other`: an entry that is neither a file nor a folder nor a link, such as a special file that a Linux
// subsystem left (a pipe, a socket, a device node: a reparse point Windows cannot open).
enum class FileKind { file, folder, link, other };

struct FileMeta {
    FileKind kind = FileKind::file;
    std::uint64_t size = 0;
    WallTime last_write{};
};

// Metadata following links (GetFileAttributesEx on the target).
[[nodiscard]] OsResult<FileMeta> file_metadata(std::string_view path);
// Metadata of the entry itself; a symbolic link or junction reports FileKind::link.
[[nodiscard]] OsResult<FileMeta> link_metadata(std::string_view path);
// Sets the last-write time of a file or folder (SetFileTime).
[[nodiscard]] OsStatus set_last_write_time(std::string_view path, WallTime t);

// Names in a folder, without "." and "..", in the order the system lists them. A name that is not valid
// UTF-16 arrives as bytes that are not valid UTF-8.
[[nodiscard]] OsResult<std::vector<std::string>> list_folder(std::string_view path);
// One entry of a folder listing with the kind the listing reports for it (the attributes of
// FindFirstFileW/FindNextFileW): a symbolic link or junction is `link`, whatever it points to; an entry
// whose attributes cannot be read is `other`.
struct FolderEntry {
    std::string name;
    FileKind kind = FileKind::file;
    bool operator==(const FolderEntry&) const = default;
};
// The first `limit` entries of a folder (without "." and "..") in the order the system lists them.
[[nodiscard]] OsResult<std::vector<FolderEntry>> list_folder_entries(std::string_view path, std::size_t limit);
// Creates one folder; fails with already_exists when it is there.
[[nodiscard]] OsStatus create_folder(std::string_view path);
// Creates a folder and every missing ancestor; an existing folder is success.
[[nodiscard]] OsStatus create_folder_all(std::string_view path);
[[nodiscard]] OsStatus remove_file(std::string_view path);
// Removes an empty folder.
[[nodiscard]] OsStatus remove_folder(std::string_view path);
// Renames a file, replacing an existing target file (MoveFileEx with MOVEFILE_REPLACE_EXISTING).
[[nodiscard]] OsStatus rename_replace(std::string_view from, std::string_view to);

enum class OpenMode {
    read,            // existing file, for reading
    write_truncate,  // created or truncated, for writing
    append,          // created when missing, writes go to the end
    create_new,      // created, fails with file_exists when it is there
};

// An open file; closed when it goes out of scope. Others may read, write and delete it meanwhile.
struct File {
    std::intptr_t handle = -1;
    std::string path;  // as opened, for the messages and faults of later calls

    File() = default;
    File(std::intptr_t h, std::string p) : handle(h), path(std::move(p)) {}
    File(File&& other) noexcept;
    File& operator=(File&& other) noexcept;
    File(const File&) = delete;
    File& operator=(const File&) = delete;
    ~File();
    bool is_open() const { return handle >= 0; }
};

// Opens a file; a folder fails with access_denied and an entry of kind `other` with cant_access_file,
// without waiting on it. Files and folders made here are the user's alone, as in the profile folder.
[[nodiscard]] OsResult<File> open_file(std::string_view path, OpenMode mode);
void close_file(File& f);
// Reads up to buffer.size() bytes; 0 at the end of the file.
[[nodiscard]] OsResult<std::size_t> read_file(File& f, std::span<char> buffer);
// Writes all bytes (WriteFile until done).
[[nodiscard]] OsStatus write_file(File& f, std::string_view bytes);
// Flushes the file's buffers to the disk (FlushFileBuffers).
[[nodiscard]] OsStatus flush_file(File& f);
[[nodiscard]] OsResult<std::uint64_t> file_size(File& f);
// Moves the position of the next read or write to `offset` bytes from the start (SetFilePointerEx).
[[nodiscard]] OsStatus set_file_pointer(File& f, std::uint64_t offset);

// Reads at most `limit` bytes of a file from its start.
[[nodiscard]] OsResult<std::string> read_file_prefix(std::string_view path, std::size_t limit);

// The user's temporary folder (GetTempPathW) without its final separator, for example
// C:\Users\ann\AppData\Local\Temp.
[[nodiscard]] OsResult<std::string> temp_folder_path();

enum class KnownFolder { roaming_app_data, local_app_data };

// A known folder of the current user (SHGetKnownFolderPath), e.g. C:\Users\ann\AppData\Roaming.
[[nodiscard]] OsResult<std::string> known_folder_path(KnownFolder which);

}  // namespace corvane::platform
