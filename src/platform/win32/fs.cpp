// Files and folders on Windows: GetFileAttributesExW, FindFirstFileW/FindNextFileW, CreateDirectoryW,
// DeleteFileW, RemoveDirectoryW, MoveFileExW (MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH),
// CreateFileW, ReadFile, WriteFile, FlushFileBuffers, GetFileSizeEx, SetFilePointerEx, SetFileTime,
// GetTempPathW and SHGetKnownFolderPath (FOLDERID_RoamingAppData, FOLDERID_LocalAppData).
#include "platform/fs.h"

#include "platform/win32/win.h"

#include <shlobj.h>
#include <knownfolders.h>

#include <algorithm>

#include "platform/file_share.h"

namespace corvane::platform {
namespace {

using win32::wide_path;

// 100-ns intervals between 1601-01-01 and 1970-01-01.
constexpr std::int64_t kEpochDifference = 116444736000000000LL;

// FILETIME counts 100-ns ticks from 1601. Subtracting kEpochDifference moves the count to 1970,
// and multiplying by 100 gives nanoseconds; ticks equal to kEpochDifference give the 1970 epoch,
// and earlier times come out negative.
WallTime from_filetime(const FILETIME& ft) {
    const std::int64_t ticks = (static_cast<std::int64_t>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
    return WallTime(std::chrono::nanoseconds((ticks - kEpochDifference) * 100));
}

// This treats WallTime's count as nanoseconds, as from_filetime builds it. Dividing by 100 drops
// any sub-tick remainder, and the 64-bit tick count is split into its two DWORD halves.
FILETIME to_filetime(WallTime t) {
    const std::int64_t ticks = t.time_since_epoch().count() / 100 + kEpochDifference;
    FILETIME ft;
    ft.dwLowDateTime = static_cast<DWORD>(ticks & 0xFFFFFFFF);
    ft.dwHighDateTime = static_cast<DWORD>(static_cast<std::uint64_t>(ticks) >> 32);
    return ft;
}

// When links are not followed, a reparse point reports as a link before the folder bit is looked
// at, because a linked folder carries both bits; a device is reported as other.
FileKind kind_of(DWORD attributes, bool follow) {
    if (!follow && (attributes & FILE_ATTRIBUTE_REPARSE_POINT)) return FileKind::link;
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) return FileKind::folder;
    if (attributes & FILE_ATTRIBUTE_DEVICE) return FileKind::other;
    return FileKind::file;
}

// GetFileAttributesExW describes the entry itself; the target is opened only when follow is set
// and the entry is a reparse point.
OsResult<FileMeta> metadata(std::string_view path, bool follow) {
    const std::wstring w = wide_path(path);
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (!::GetFileAttributesExW(w.c_str(), GetFileExInfoStandard, &data)) return win32::last_failure();
    if (follow && (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
        // The attributes of a link are its own: open the target to read its size, kind and time.
        win32::Handle h(::CreateFileW(w.c_str(), FILE_READ_ATTRIBUTES,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                      OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
        // Backup semantics let a folder target open as well; a link whose target is gone fails
        // here with the open's error.
        if (!h.valid()) return win32::last_failure();
        BY_HANDLE_FILE_INFORMATION info{};
        if (!::GetFileInformationByHandle(h.get(), &info)) return win32::last_failure();
        return FileMeta{kind_of(info.dwFileAttributes, true),
                        (static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow,
                        from_filetime(info.ftLastWriteTime)};
    }
    // Without following, a reparse point keeps the size and time of the link entry itself.
    return FileMeta{kind_of(data.dwFileAttributes, follow),
                    (static_cast<std::uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow,
                    from_filetime(data.ftLastWriteTime)};
}

// FindFirstFileW wants a pattern: the folder and "\*".
std::wstring listing_pattern(std::string_view path) {
    std::wstring w = wide_path(path);
    if (!w.empty() && w.back() != L'\\') w += L'\\';
    return w + L'*';
}

template <class Each>
OsStatus each_entry(std::string_view path, Each each) {
    // A path that is a file lists as "The directory name is invalid.", as FindFirstFileW on "file\*" says.
    const std::wstring folder = wide_path(path);
    const DWORD attributes = ::GetFileAttributesW(folder.c_str());
    // Checking the attributes first gives a missing path its own error and turns a file into the
    // directory-name error.
    if (attributes == INVALID_FILE_ATTRIBUTES) return win32::last_failure();
    if (!(attributes & FILE_ATTRIBUTE_DIRECTORY)) return os_fail(win_error::directory);
    WIN32_FIND_DATAW data{};
    HANDLE find = ::FindFirstFileExW(listing_pattern(path).c_str(), FindExInfoBasic, &data, FindExSearchNameMatch,
                                     nullptr, FIND_FIRST_EX_LARGE_FETCH);
    if (find == INVALID_HANDLE_VALUE) {
        // A pattern that matches nothing is an empty listing, not a failure.
        if (::GetLastError() == ERROR_FILE_NOT_FOUND) return {};
        return win32::last_failure();
    }
    do {
        std::wstring_view name(data.cFileName);
        // In a do-while, continue jumps to the condition, so FindNextFileW still advances past the
        // dot entries.
        if (name == L"." || name == L"..") continue;
        // The callback returns false to stop early; otherwise the loop ends when FindNextFileW
        // returns false, and the listing succeeds with the entries already passed on.
        if (!each(data)) break;
    } while (::FindNextFileW(find, &data));
    ::FindClose(find);
    return {};
}

// With read-only sharing, other handles may read the file but may not write, rename or delete it
// while this handle is open.
DWORD share_of(bool share_read_only) {
    return share_read_only ? FILE_SHARE_READ : FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
}

// The defaults match write_truncate: write access, with the file created or truncated. Append asks
// for FILE_APPEND_DATA without GENERIC_WRITE, so each write lands at the end of the file whatever
// the file pointer is. create_new fails if the file exists.
OsResult<File> open_with_sharing(std::string_view path, OpenMode mode, bool share_read_only) {
    DWORD access = GENERIC_WRITE;
    DWORD disposition = CREATE_ALWAYS;
    switch (mode) {
        case OpenMode::read:
            access = GENERIC_READ;
            disposition = OPEN_EXISTING;
            break;
        case OpenMode::write_truncate:
            break;
        case OpenMode::append:
            access = FILE_APPEND_DATA | SYNCHRONIZE;
            disposition = OPEN_ALWAYS;
            break;
        case OpenMode::create_new:
            disposition = CREATE_NEW;
            break;
    }
    const std::wstring w = wide_path(path);
    // A folder opens only with backup semantics: without them CreateFileW answers access denied, as the
    // seam promises. An entry that is neither file nor folder (a device) is refused before it is opened.
    const DWORD attributes = ::GetFileAttributesW(w.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DEVICE))
        return os_fail(win_error::cant_access_file);
    HANDLE h = ::CreateFileW(w.c_str(), access, share_of(share_read_only), nullptr, disposition,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return win32::last_failure();
    // A handle that is not a disk file, such as a pipe or a console, is closed and refused with
    // the same error as a device.
    if (::GetFileType(h) != FILE_TYPE_DISK) {
        ::CloseHandle(h);
        return os_fail(win_error::cant_access_file);
    }
    // The handle is kept as an integer along with the path; close_file treats any negative value
    // as already closed.
    return File(reinterpret_cast<std::intptr_t>(h), std::string(path));
}

HANDLE handle_of(const File& f) {
    return reinterpret_cast<HANDLE>(f.handle);
}

}  // namespace

OsResult<FileMeta> file_metadata(std::string_view path) {
    return metadata(path, true);
}

OsResult<FileMeta> link_metadata(std::string_view path) {
    return metadata(path, false);
}

// FILE_WRITE_ATTRIBUTES is enough for SetFileTime, and backup semantics let a folder's time be set
// too; the null creation and access times leave those times unchanged.
OsStatus set_last_write_time(std::string_view path, WallTime t) {
    win32::Handle h(::CreateFileW(wide_path(path).c_str(), FILE_WRITE_ATTRIBUTES,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                  FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (!h.valid()) return win32::last_failure();
    const FILETIME ft = to_filetime(t);
    if (!::SetFileTime(h.get(), nullptr, nullptr, &ft)) return win32::last_failure();
    return {};
}

OsResult<std::vector<std::string>> list_folder(std::string_view path) {
    std::vector<std::string> names;
    auto listed = each_entry(path, [&](const WIN32_FIND_DATAW& d) {
        names.push_back(win32::narrow(d.cFileName));
        return true;
    });
    if (!listed) return std::unexpected(listed.error());
    return names;
}

// A limit of 0 returns before the disk is touched, so even a missing folder succeeds. Otherwise
// the listing stops once limit entries are kept: a limit of 2 over five entries stops after the
// second. Kinds come from the listing's own attributes, so links show as links.
OsResult<std::vector<FolderEntry>> list_folder_entries(std::string_view path, std::size_t limit) {
    std::vector<FolderEntry> entries;
    if (limit == 0) return entries;
    auto listed = each_entry(path, [&](const WIN32_FIND_DATAW& d) {
        entries.push_back({win32::narrow(d.cFileName), kind_of(d.dwFileAttributes, false)});
        return entries.size() < limit;
    });
    if (!listed) return std::unexpected(listed.error());
    return entries;
}

OsStatus create_folder(std::string_view path) {
    if (!::CreateDirectoryW(wide_path(path).c_str(), nullptr)) return win32::last_failure();
    return {};
}

// Trailing backslashes are removed so that rfind finds the parent's separator. An existing folder
// succeeds, and an existing non-folder gives already_exists.
OsStatus create_folder_all(std::string_view path) {
    std::wstring w = wide_path(path);
    while (!w.empty() && w.back() == L'\\')
        w.pop_back();
    const DWORD attributes = ::GetFileAttributesW(w.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES) {
        if (attributes & FILE_ATTRIBUTE_DIRECTORY) return {};
        return os_fail(win_error::already_exists);
    }
    // Make the parent first, then this one; a drive root or a share that does not exist fails there.
    const auto slash = w.rfind(L'\\');
    if (slash != std::wstring::npos && slash > 0 && w[slash - 1] != L':' && w[slash - 1] != L'?' &&
        w[slash - 1] != L'\\') {
        if (auto s = create_folder_all(win32::narrow(w.substr(0, slash))); !s) return s;
    }
    // ERROR_ALREADY_EXISTS still counts as success, so a folder made by someone else after the
    // attribute check does not fail the call.
    if (!::CreateDirectoryW(w.c_str(), nullptr) && ::GetLastError() != ERROR_ALREADY_EXISTS)
        return win32::last_failure();
    return {};
}

OsStatus remove_file(std::string_view path) {
    if (!::DeleteFileW(wide_path(path).c_str())) return win32::last_failure();
    return {};
}

OsStatus remove_folder(std::string_view path) {
    if (!::RemoveDirectoryW(wide_path(path).c_str())) return win32::last_failure();
    return {};
}

// The move replaces any existing target and returns only after it has been flushed to disk.
OsStatus rename_replace(std::string_view from, std::string_view to) {
    if (!::MoveFileExW(wide_path(from).c_str(), wide_path(to).c_str(),
                       MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        return win32::last_failure();
    return {};
}

// Closing twice does nothing the second time, because the handle is set to -1 after the first
// close.
void close_file(File& f) {
    if (f.handle < 0) return;
    ::CloseHandle(handle_of(f));
    f.handle = -1;
}

OsResult<File> open_file(std::string_view path, OpenMode mode) {
    return open_with_sharing(path, mode, false);
}

OsResult<File> open_file_share_read(std::string_view path) {
    return open_with_sharing(path, OpenMode::read, true);
}

// Each call makes one ReadFile, capped at 0x40000000 bytes so the length fits a DWORD. It may
// return fewer bytes than asked, and returns 0 at the end of the file.
OsResult<std::size_t> read_file(File& f, std::span<char> buffer) {
    if (!f.is_open()) return os_fail(win_error::invalid_handle);
    DWORD got = 0;
    const DWORD want = static_cast<DWORD>(std::min<std::size_t>(buffer.size(), 0x40000000));
    if (!::ReadFile(handle_of(f), buffer.data(), want, &got, nullptr)) return win32::last_failure();
    return static_cast<std::size_t>(got);
}

// The loop repeats until every byte is written, since WriteFile can accept less than asked; a 3
// GiB write takes at least three calls of at most 0x40000000 bytes.
OsStatus write_file(File& f, std::string_view bytes) {
    if (!f.is_open()) return os_fail(win_error::invalid_handle);
    while (!bytes.empty()) {
        DWORD done = 0;
        const DWORD want = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 0x40000000));
        if (!::WriteFile(handle_of(f), bytes.data(), want, &done, nullptr)) return win32::last_failure();
        bytes.remove_prefix(done);
    }
    return {};
}

OsStatus flush_file(File& f) {
    if (!f.is_open()) return os_fail(win_error::invalid_handle);
    if (!::FlushFileBuffers(handle_of(f))) return win32::last_failure();
    return {};
}

OsResult<std::uint64_t> file_size(File& f) {
    if (!f.is_open()) return os_fail(win_error::invalid_handle);
    LARGE_INTEGER size{};
    if (!::GetFileSizeEx(handle_of(f), &size)) return win32::last_failure();
    return static_cast<std::uint64_t>(size.QuadPart);
}

OsStatus set_file_pointer(File& f, std::uint64_t offset) {
    if (!f.is_open()) return os_fail(win_error::invalid_handle);
    // An offset above INT64_MAX would turn negative as a LONGLONG, so it is refused before the
    // call.
    if (offset > static_cast<std::uint64_t>(INT64_MAX)) return os_fail(win_error::invalid_parameter);
    LARGE_INTEGER to{};
    to.QuadPart = static_cast<LONGLONG>(offset);
    if (!::SetFilePointerEx(handle_of(f), to, nullptr, FILE_BEGIN)) return win32::last_failure();
    return {};
}

// The file is read in 64 KiB chunks until limit bytes are gathered or it ends; a limit of 100000
// reads 65536 bytes and then asks for 34464. A read error discards everything read so far.
OsResult<std::string> read_file_prefix(std::string_view path, std::size_t limit) {
    auto f = open_file(path, OpenMode::read);
    if (!f) return std::unexpected(f.error());
    std::string out;
    std::string buf(65536, '\0');
    while (out.size() < limit) {
        const std::size_t want = std::min(buf.size(), limit - out.size());
        auto n = read_file(*f, std::span<char>(buf.data(), want));
        if (!n) return std::unexpected(n.error());
        if (*n == 0) break;
        out.append(buf.data(), *n);
    }
    return out;
}

OsResult<std::string> temp_folder_path() {
    wchar_t buffer[MAX_PATH + 2];
    const DWORD n = ::GetTempPathW(MAX_PATH + 2, buffer);
    if (n == 0) return win32::last_failure();
    std::wstring_view w(buffer, n);
    while (w.size() > 3 && w.back() == L'\\')
        w.remove_suffix(1);
    return win32::narrow(w);
}

OsResult<std::string> known_folder_path(KnownFolder which) {
    PWSTR path = nullptr;
    const KNOWNFOLDERID& id = which == KnownFolder::roaming_app_data ? FOLDERID_RoamingAppData : FOLDERID_LocalAppData;
    // The caller must free the returned string even when the call fails, so CoTaskMemFree runs on
    // both paths; it ignores null.
    const HRESULT hr = ::SHGetKnownFolderPath(id, KF_FLAG_DEFAULT, nullptr, &path);
    if (FAILED(hr)) {
        ::CoTaskMemFree(path);
        return os_fail(win32::hresult_code(hr));
    }
    std::string out = win32::narrow(path);
    ::CoTaskMemFree(path);
    return out;
}

}  // namespace corvane::platform
