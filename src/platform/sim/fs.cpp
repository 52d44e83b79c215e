// The simulated file system: Windows paths mapped onto <sandbox>/drives/<letter>, looked up without regard
// to case, with the Windows error codes and the faults the world injects.
#include "platform/fs.h"
#include "platform/file_share.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/sim/paths.h"
#include "platform/sim/world.h"

namespace corvane::platform {
namespace {

using sim::FsOp;
using sim::WinPath;

std::string drive_root(const sim::World& w, char drive) {
    // Drive folders use the lower-case letter, so C: and c: reach the same folder.
    return w.sandbox + "/drives/" + static_cast<char>(std::tolower(static_cast<unsigned char>(drive)));
}

bool exists_no_follow(const std::string& p) {
    struct stat st {};
    // lstat, so a dangling symbolic link still counts as an existing entry.
    return ::lstat(p.c_str(), &st) == 0;
}

bool is_folder(const std::string& p) {
    struct stat st {};
    return ::stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The Linux path for a parsed Windows path: each existing component found without regard to case.
std::string resolve(const sim::World& w, const WinPath& wp) {
    std::string cur = drive_root(w, wp.drive);
    // Once a component is missing, searching stops and the rest is appended as given, since
    // nothing can lie beneath a missing folder.
    bool searching = true;
    for (const std::string& part : wp.parts) {
        std::string exact = cur + "/" + part;
        if (!searching || exists_no_follow(exact)) {
            cur = std::move(exact);
            continue;
        }
        std::string folded = sim::fold_case(part);
        std::string found;
        if (DIR* d = ::opendir(cur.c_str())) {
            std::vector<std::string> matches;
            while (dirent* e = ::readdir(d)) {
                std::string name = e->d_name;
                if (name != "." && name != ".." && sim::fold_case(name) == folded) matches.push_back(name);
            }
            ::closedir(d);
            // A case-sensitive folder can hold names that fold alike, such as Ann and ann; the
            // byte-wise smallest is taken so each lookup lands on the same one.
            if (!matches.empty()) found = *std::min_element(matches.begin(), matches.end());
        }
        // Example: with drives/c/users/Ann on disk, C:\Users\ANN\x.txt resolves to
        // drives/c/users/Ann/x.txt, with x.txt as given when absent.
        if (found.empty()) {
            searching = false;
            cur = std::move(exact);
        } else {
            cur += "/" + found;
        }
    }
    return cur;
}

// ENOENT splits into "file not found" and "path not found" by whether the parent folder exists.
std::uint32_t not_found_code(const std::string& linux_path) {
    auto slash = linux_path.rfind('/');
    // Example: C:\a\b.txt gives file not found when drives/c/a is a folder and path not found when
    // it is missing; the empty path that read and write errors pass gives path not found.
    if (slash == std::string::npos) return win_error::path_not_found;
    return is_folder(linux_path.substr(0, slash)) ? win_error::file_not_found : win_error::path_not_found;
}

OsError from_errno(int err, const std::string& linux_path) {
    switch (err) {
        case ENOENT:
            return os_error(not_found_code(linux_path));
        case ENOTDIR:
            return os_error(win_error::path_not_found);
        case EACCES:
        case EPERM:
        // EISDIR becomes access denied, as Windows answers opening a folder as a file.
        case EISDIR:
        case EROFS:
            return os_error(win_error::access_denied);
        case EEXIST:
            return os_error(win_error::already_exists);
        case ENOTEMPTY:
            return os_error(win_error::dir_not_empty);
        case ENOSPC:
        case EDQUOT:
            return os_error(win_error::disk_full);
        case ENAMETOOLONG:
            return os_error(win_error::filename_too_long);
        case EBADF:
            return os_error(win_error::invalid_handle);
        // Any errno not listed becomes the generic device I/O error.
        default:
            return os_error(win_error::io_device);
    }
}

struct Mapped {
    std::string text;   // normalised Windows text
    std::string linux;  // path in the sandbox
};

// Maps a path; the world must be locked.
OsResult<Mapped> map(sim::World& w, std::string_view path) {
    auto wp = sim::parse_win_path(path);
    if (!wp) return std::unexpected(wp.error());
    // A drive letter not in the world's list fails as a missing path before the disk is touched.
    if (w.drives.find(wp->drive) == std::string::npos) return os_fail(win_error::path_not_found);
    return Mapped{wp->text(), resolve(w, *wp)};
}

WallTime to_wall(const struct timespec& ts) {
    return WallTime(std::chrono::seconds(ts.tv_sec) + std::chrono::nanoseconds(ts.tv_nsec));
}

struct timespec to_timespec(WallTime t) {
    auto ns = t.time_since_epoch().count();
    struct timespec ts {};
    ts.tv_sec = static_cast<time_t>(ns / 1'000'000'000);
    ts.tv_nsec = static_cast<long>(ns % 1'000'000'000);
    // Division truncates toward zero, so a time before the epoch borrows: -1.5 s gives -1 s and
    // -500,000,000 ns, then -2 s and 500,000,000 ns.
    if (ts.tv_nsec < 0) {
        ts.tv_nsec += 1'000'000'000;
        ts.tv_sec -= 1;
    }
    return ts;
}

// Files written through the seam carry the simulated wall time, so age checks follow the virtual clock.
void stamp_fd(int fd) {
    // Access and modification times both take the virtual clock's now.
    struct timespec ts[2] = {to_timespec(wall_now()), to_timespec(wall_now())};
    (void)::futimens(fd, ts);
}

void stamp_path(const std::string& p) {
    // AT_SYMLINK_NOFOLLOW stamps a link itself rather than its target.
    struct timespec ts[2] = {to_timespec(wall_now()), to_timespec(wall_now())};
    (void)::utimensat(AT_FDCWD, p.c_str(), ts, AT_SYMLINK_NOFOLLOW);
}

FileMeta meta_of(const struct stat& st) {
    FileMeta m;
    m.kind = S_ISREG(st.st_mode)   ? FileKind::file
             : S_ISDIR(st.st_mode) ? FileKind::folder
             : S_ISLNK(st.st_mode) ? FileKind::link
                                   : FileKind::other;
    // Folders, links and other kinds report size 0.
    m.size = m.kind == FileKind::file ? static_cast<std::uint64_t>(st.st_size) : 0;
    m.last_write = to_wall(st.st_mtim);
    return m;
}

OsResult<FileMeta> metadata(std::string_view path, bool follow) {
    auto lock = sim::lock_world();
    auto& w = sim::world();
    auto m = map(w, path);
    if (!m) return std::unexpected(m.error());
    // The fault is drawn after mapping and matched on the normalised text; a bad path or drive
    // fails first and draws none.
    if (auto f = sim::take_fs_fault(w, FsOp::metadata, m->text)) return std::unexpected(*f);
    struct stat st {};
    int rc = follow ? ::stat(m->linux.c_str(), &st) : ::lstat(m->linux.c_str(), &st);
    if (rc != 0) return std::unexpected(from_errno(errno, m->linux));
    return meta_of(st);
}

OsStatus make_folder(sim::World& w, const Mapped& m) {
    if (auto f = sim::take_fs_fault(w, FsOp::create_folder, m.text)) return std::unexpected(*f);
    // Private to the user, as the folders of a Windows profile are.
    if (::mkdir(m.linux.c_str(), 0700) != 0) {
        int err = errno;
        // mkdir gives EEXIST for a file of that name as well as a folder; a missing parent is not
        // made and fails as path not found.
        if (err == EEXIST) return os_fail(win_error::already_exists);
        return std::unexpected(from_errno(err, m.linux));
    }
    stamp_path(m.linux);
    return {};
}

// Whether an open handle of this process keeps others from deleting or renaming the file.
bool held_against_delete(const sim::World& w, const std::string& text) {
    const std::string folded = sim::fold_case(text);
    // Only handles opened through this seam count; one without delete sharing blocks deleting and
    // renaming.
    for (const auto& [_, open] : w.openFiles)
        if (open.folded == folded && !open.shareDelete) return true;
    return false;
}

}  // namespace

OsResult<FileMeta> file_metadata(std::string_view path) {
    return metadata(path, true);
}
OsResult<FileMeta> link_metadata(std::string_view path) {
    return metadata(path, false);
}

OsStatus set_last_write_time(std::string_view path, WallTime t) {
    auto lock = sim::lock_world();
    auto m = map(sim::world(), path);
    if (!m) return std::unexpected(m.error());
    struct timespec ts[2] = {to_timespec(t), to_timespec(t)};
    // Sets both times to t; unlike most calls here it draws no fault and follows links.
    if (::utimensat(AT_FDCWD, m->linux.c_str(), ts, 0) != 0)
        return std::unexpected(from_errno(errno, m->linux));
    return {};
}

OsResult<std::vector<std::string>> list_folder(std::string_view path) {
    auto lock = sim::lock_world();
    auto& w = sim::world();
    auto m = map(w, path);
    if (!m) return std::unexpected(m.error());
    if (auto f = sim::take_fs_fault(w, FsOp::list, m->text)) return std::unexpected(*f);
    struct stat st {};
    if (::stat(m->linux.c_str(), &st) != 0) return std::unexpected(from_errno(errno, m->linux));
    // An existing file is refused with the directory-name error rather than listed.
    if (!S_ISDIR(st.st_mode)) return os_fail(win_error::directory);
    DIR* d = ::opendir(m->linux.c_str());
    if (!d) return std::unexpected(from_errno(errno, m->linux));
    std::vector<std::string> names;
    while (dirent* e = ::readdir(d)) {
        std::string name = e->d_name;
        if (name != "." && name != "..") names.push_back(std::move(name));
    }
    ::closedir(d);
    // NTFS lists in case-insensitive name order
    std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
        auto fa = sim::fold_case(a), fb = sim::fold_case(b);
        // Ties under folding fall back to byte order, so a.txt, b.txt and B.txt list as a.txt,
        // B.txt, b.txt on every run.
        return fa != fb ? fa < fb : a < b;
    });
    return names;
}

OsResult<std::vector<FolderEntry>> list_folder_entries(std::string_view path, std::size_t limit) {
    auto lock = sim::lock_world();
    auto& w = sim::world();
    auto m = map(w, path);
    if (!m) return std::unexpected(m.error());
    auto names = list_folder(path);
    if (!names) return std::unexpected(names.error());
    // The limit applies after sorting, so the first names in listing order are kept.
    if (names->size() > limit) names->resize(limit);
    std::vector<FolderEntry> entries;
    entries.reserve(names->size());
    for (std::string& name : *names) {
        FolderEntry e{std::move(name), FileKind::other};
        struct stat st {};
        // A metadata fault or failed lstat on one entry leaves its kind as other instead of
        // failing the listing; lstat reports links as links.
        if (!sim::take_fs_fault(w, FsOp::metadata, m->text + "\\" + e.name) &&
            ::lstat((m->linux + "/" + e.name).c_str(), &st) == 0)
            e.kind = meta_of(st).kind;
        entries.push_back(std::move(e));
    }
    return entries;
}

OsStatus create_folder(std::string_view path) {
    auto lock = sim::lock_world();
    auto& w = sim::world();
    auto m = map(w, path);
    if (!m) return std::unexpected(m.error());
    return make_folder(w, *m);
}

OsStatus create_folder_all(std::string_view path) {
    auto lock = sim::lock_world();
    auto& w = sim::world();
    auto wp = sim::parse_win_path(path);
    if (!wp) return std::unexpected(wp.error());
    if (w.drives.find(wp->drive) == std::string::npos) return os_fail(win_error::path_not_found);
    // Each prefix is resolved anew, so a folder made in one step is found by the next.
    WinPath step{wp->drive, {}};
    for (const std::string& part : wp->parts) {
        step.parts.push_back(part);
        Mapped m{step.text(), resolve(w, step)};
        struct stat st {};
        if (::stat(m.linux.c_str(), &st) == 0) {
            // An existing non-folder ends the walk with already_exists; existing folders draw no
            // create fault.
            if (!S_ISDIR(st.st_mode)) return os_fail(win_error::already_exists);
            continue;
        }
        // already_exists is passed over in case the folder appeared after the stat; any other
        // failure, injected or real, ends the walk and leaves earlier folders in place.
        if (auto s = make_folder(w, m); !s && s.error().code != win_error::already_exists) return s;
    }
    return {};
}

OsStatus remove_file(std::string_view path) {
    auto lock = sim::lock_world();
    auto& w = sim::world();
    auto m = map(w, path);
    if (!m) return std::unexpected(m.error());
    // The sharing check precedes the remove fault, so a lock fault or open handle wins.
    if (sim::take_fs_fault(w, FsOp::lock, m->text) || held_against_delete(w, m->text))
        return os_fail(win_error::sharing_violation);
    if (auto f = sim::take_fs_fault(w, FsOp::remove, m->text)) return std::unexpected(*f);
    struct stat st {};
    // Folders are refused with access denied; through lstat a link to a folder is removed as a
    // link.
    if (::lstat(m->linux.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return os_fail(win_error::access_denied);
    if (::unlink(m->linux.c_str()) != 0) return std::unexpected(from_errno(errno, m->linux));
    return {};
}

OsStatus remove_folder(std::string_view path) {
    auto lock = sim::lock_world();
    auto& w = sim::world();
    auto m = map(w, path);
    if (!m) return std::unexpected(m.error());
    if (auto f = sim::take_fs_fault(w, FsOp::remove, m->text)) return std::unexpected(*f);
    if (::rmdir(m->linux.c_str()) != 0) {
        int err = errno;
        // ENOTDIR means a file; a folder with entries fails as dir_not_empty through from_errno.
        if (err == ENOTDIR) return os_fail(win_error::directory);
        return std::unexpected(from_errno(err, m->linux));
    }
    return {};
}

OsStatus rename_replace(std::string_view from, std::string_view to) {
    auto lock = sim::lock_world();
    auto& w = sim::world();
    auto a = map(w, from);
    if (!a) return std::unexpected(a.error());
    auto b = map(w, to);
    if (!b) return std::unexpected(b.error());
    // Both ends are checked for sharing, source first, before any rename fault is drawn.
    for (const auto* m : {&*a, &*b})
        if (sim::take_fs_fault(w, FsOp::lock, m->text) || held_against_delete(w, m->text))
            return os_fail(win_error::sharing_violation);
    for (const auto* m : {&*a, &*b})
        if (auto f = sim::take_fs_fault(w, FsOp::rename, m->text)) return std::unexpected(*f);
    struct stat sa {
    }, sb{};
    // The source must exist; a destination file is replaced, as POSIX rename does.
    if (::lstat(a->linux.c_str(), &sa) != 0) return std::unexpected(from_errno(errno, a->linux));
    // A rename onto an existing folder is refused, whatever the source is.
    if (::lstat(b->linux.c_str(), &sb) == 0 && S_ISDIR(sb.st_mode) && a->linux != b->linux)
        return os_fail(win_error::access_denied);
    // Renaming only the case of a name finds the old entry under the new name: keep the new spelling.
    std::string target = b->linux;
    // Example: renaming C:\Data\a.txt to C:\Data\A.txt maps both to the same sandbox a.txt, so the
    // target becomes its folder plus A.txt and the new spelling lands on disk.
    if (sim::fold_case(a->text) == sim::fold_case(b->text)) {
        auto slash = a->linux.rfind('/');
        target = a->linux.substr(0, slash + 1) + (b->text.substr(b->text.rfind('\\') + 1));
    }
    if (::rename(a->linux.c_str(), target.c_str()) != 0) {
        int err = errno;
        if (err == ENOTDIR || err == EISDIR) return os_fail(win_error::access_denied);
        // The source was found above, so ENOENT means the destination's folder is missing.
        if (err == ENOENT) return os_fail(win_error::path_not_found);
        return std::unexpected(from_errno(err, target));
    }
    return {};
}

void close_file(File& f) {
    if (f.handle < 0) return;
    {
        auto lock = sim::lock_world();
        auto& open = sim::world().openFiles;
        // A world reset in between may have given the number to another file: only this path's entry goes.
        if (auto it = open.find(f.handle); it != open.end() && it->second.folded == sim::fold_case(f.path))
            open.erase(it);
    }
    ::close(static_cast<int>(f.handle));
    // The descriptor closes whether or not the world still listed it, and -1 makes a second close
    // do nothing.
    f.handle = -1;
}

namespace {

OsResult<File> open_with_sharing(std::string_view path, OpenMode mode, bool share_read_only) {
    auto lock = sim::lock_world();
    auto& w = sim::world();
    auto m = map(w, path);
    if (!m) return std::unexpected(m.error());
    // A lock fault fails as a sharing violation before the open or create fault is drawn.
    if (sim::take_fs_fault(w, FsOp::lock, m->text)) return os_fail(win_error::sharing_violation);
    const bool reading = mode == OpenMode::read;
    if (auto f = sim::take_fs_fault(w, reading ? FsOp::open : FsOp::create, m->text))
        return std::unexpected(*f);
    // Sharing, as CreateFileW checks it against the handles already open on the file.
    const sim::SimOpenFile wanted{sim::fold_case(m->text), !reading, !share_read_only, !share_read_only};
    // Example: a file held by open_file_share_read refuses a later write open, and one open for
    // writing refuses open_file_share_read; plain opens, reading or writing, never refuse each
    // other.
    for (const auto& [_, open] : w.openFiles)
        if (open.folded == wanted.folded && ((wanted.write && !open.shareWrite) || (open.write && !wanted.shareWrite)))
            return os_fail(win_error::sharing_violation);
    int flags = O_CLOEXEC;
    switch (mode) {
        case OpenMode::read:
            flags |= O_RDONLY;
            break;
        case OpenMode::write_truncate:
            flags |= O_WRONLY | O_CREAT | O_TRUNC;
            break;
        case OpenMode::append:
            flags |= O_WRONLY | O_CREAT | O_APPEND;
            break;
        case OpenMode::create_new:
            flags |= O_WRONLY | O_CREAT | O_EXCL;
            break;
    }
    // Not blocking: opening a pipe would wait for its other end. Private to the user, as the files of a
    // Windows profile are.
    int fd = ::open(m->linux.c_str(), flags | O_NONBLOCK, 0600);
    if (fd < 0) {
        int err = errno;
        // Only create_new can meet EEXIST, and it maps to file_exists rather than already_exists.
        if (err == EEXIST) return os_fail(win_error::file_exists);
        if (err == ENXIO) return os_fail(win_error::cant_access_file);  // a pipe with no reader
        return std::unexpected(from_errno(err, m->linux));
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        int err = errno;
        ::close(fd);
        return std::unexpected(from_errno(err, m->linux));
    }
    // Folders and other non-regular entries are refused only after opening, and each refusal
    // closes the descriptor.
    if (S_ISDIR(st.st_mode)) {
        ::close(fd);
        return os_fail(win_error::access_denied);
    }
    if (!S_ISREG(st.st_mode)) {
        ::close(fd);
        return os_fail(win_error::cant_access_file);
    }
    (void)::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    // Blocking mode is restored once the file is known regular. Truncation, or writing to an empty
    // file such as a new one, takes the virtual now; appending to a non-empty file keeps its time
    // until a write.
    if (mode == OpenMode::write_truncate || (!reading && st.st_size == 0)) stamp_fd(fd);
    // Keyed by descriptor number, which close_file removes; the world's lock is still held here.
    w.openFiles[fd] = wanted;
    return File(fd, m->text);
}

}  // namespace

OsResult<File> open_file(std::string_view path, OpenMode mode) {
    return open_with_sharing(path, mode, false);
}

OsResult<File> open_file_share_read(std::string_view path) {
    return open_with_sharing(path, OpenMode::read, true);
}

OsResult<std::size_t> read_file(File& f, std::span<char> buffer) {
    if (!f.is_open()) return os_fail(win_error::invalid_handle);
    for (;;) {
        ssize_t n = ::read(static_cast<int>(f.handle), buffer.data(), buffer.size());
        // 0 means end of file; an interrupted read is retried.
        if (n >= 0) return static_cast<std::size_t>(n);
        // Errors map with no path, so a not-found errno reads as path not found.
        if (errno != EINTR) return std::unexpected(from_errno(errno, ""));
    }
}

OsStatus write_file(File& f, std::string_view bytes) {
    if (!f.is_open()) return os_fail(win_error::invalid_handle);
    {
        auto lock = sim::lock_world();
        // The write fault is drawn once per call before any byte goes out, matched on the path the
        // file was opened under.
        if (auto e = sim::take_fs_fault(sim::world(), FsOp::write, f.path)) return std::unexpected(*e);
    }
    // Partial writes continue until every byte is out; an error can end the call after some bytes
    // landed.
    while (!bytes.empty()) {
        ssize_t n = ::write(static_cast<int>(f.handle), bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return std::unexpected(from_errno(errno, ""));
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    // Stamped after writing, so the modification time follows the virtual clock.
    stamp_fd(static_cast<int>(f.handle));
    return {};
}

OsStatus flush_file(File& f) {
    if (!f.is_open()) return os_fail(win_error::invalid_handle);
    {
        auto lock = sim::lock_world();
        if (auto e = sim::take_fs_fault(sim::world(), FsOp::flush, f.path)) return std::unexpected(*e);
    }
    if (::fsync(static_cast<int>(f.handle)) != 0) return std::unexpected(from_errno(errno, ""));
    return {};
}

OsResult<std::uint64_t> file_size(File& f) {
    if (!f.is_open()) return os_fail(win_error::invalid_handle);
    struct stat st {};
    if (::fstat(static_cast<int>(f.handle), &st) != 0) return std::unexpected(from_errno(errno, ""));
    return static_cast<std::uint64_t>(st.st_size);
}

OsStatus set_file_pointer(File& f, std::uint64_t offset) {
    if (!f.is_open()) return os_fail(win_error::invalid_handle);
    // off_t is signed, so larger offsets are refused rather than wrapped to negative.
    if (offset > static_cast<std::uint64_t>(INT64_MAX)) return os_fail(win_error::invalid_parameter);
    if (::lseek(static_cast<int>(f.handle), static_cast<off_t>(offset), SEEK_SET) < 0)
        return std::unexpected(from_errno(errno, ""));
    return {};
}

namespace {

// Asks for large pages under the whole 2 MiB blocks of a buffer about to be filled: the kernel then maps
// a large file's text with one fault per block rather than one per 4 KiB page, which on a virtual machine
// costs more than the copy itself (a 100 MB settings file: 26,000 faults, about half of its read).
void advise_large_pages(char* p, std::size_t size) {
    constexpr std::uintptr_t block = std::uintptr_t{2} << 20;
    if (size < 2 * block) return;
    // Example: p at 0x1000100 with 5 MiB rounds inward to 0x1200000 and 0x1400000, one 2 MiB
    // block; sizes under 4 MiB return earlier.
    const auto begin = (reinterpret_cast<std::uintptr_t>(p) + block - 1) & ~(block - 1);
    const auto end = (reinterpret_cast<std::uintptr_t>(p) + size) & ~(block - 1);
    // Only advice: where it is not taken, the buffer fills with small pages as before.
    if (end > begin) (void)::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
}

}  // namespace

OsResult<std::string> read_file_prefix(std::string_view path, std::size_t limit) {
    auto f = open_file(path, OpenMode::read);
    if (!f) return std::unexpected(f.error());
    std::string out;
    // The size the file has now is read straight into place: a large file is neither copied from a
    // buffer nor moved as the text grows. Whatever it gains meanwhile is read on below, up to the limit.
    if (auto size = file_size(*f); size && *size > 0) {
        // At most the smaller of the present size and the limit; a failed or zero size goes
        // straight to the chunked loop.
        const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(*size, limit));
        OsResult<std::size_t> last = 0;
        // The callback's own size is not used: this library's version can pass a larger one.
        out.resize_and_overwrite(want, [&](char* p, std::size_t) {
            advise_large_pages(p, want);
            std::size_t filled = 0;
            while (filled < want) {
                last = read_file(*f, std::span<char>(p + filled, want - filled));
                // A read error or end of file stops filling; the string keeps only the filled
                // bytes.
                if (!last || *last == 0) break;
                filled += *last;
            }
            return filled;
        });
        if (!last) return std::unexpected(last.error());
        // Fewer bytes than the size means end of file came early, so the text is complete.
        if (out.size() < want) return out;
    }
    char buf[65536];
    // Reads in 64 KiB pieces what the file gained, or the whole file when its size was unknown; a
    // 4-byte file with limit 10 fills 4 above, then one read here returns 0.
    while (out.size() < limit) {
        std::size_t want = std::min(sizeof buf, limit - out.size());
        auto n = read_file(*f, std::span<char>(buf, want));
        if (!n) return std::unexpected(n.error());
        if (*n == 0) break;
        out.append(buf, *n);
    }
    return out;
}

OsResult<std::string> known_folder_path(KnownFolder which) {
    auto lock = sim::lock_world();
    auto& w = sim::world();
    const auto& folder = which == KnownFolder::roaming_app_data ? w.roamingAppData : w.localAppData;
    // Any folder other than roaming_app_data reads the local one; one the world lacks fails as
    // file not found.
    if (!folder) return os_fail(win_error::file_not_found);
    return *folder;
}

namespace sim {

OsResult<std::string> sandbox_path(std::string_view windows_path) {
    auto lock = lock_world();
    auto m = map(world(), windows_path);
    if (!m) return std::unexpected(m.error());
    // The sandbox path is returned even for an item that does not exist, its missing part spelt as
    // given.
    return m->linux;
}

}  // namespace sim
OsResult<std::string> temp_folder_path() {
    auto lock = sim::lock_world();
    auto& w = sim::world();
    // The profile's Local\Temp, which Windows keeps in place; the desk makes it on first use.
    const std::string path = "C:\\Users\\" + w.user + "\\AppData\\Local\\Temp";
    // Made on every call; folders already present are passed over, so repeated calls succeed
    // unless a create fault is injected.
    if (auto s = create_folder_all(path); !s) return std::unexpected(s.error());
    return path;
}

}  // namespace corvane::platform
