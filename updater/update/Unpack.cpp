/*
 * Unpacks a tar archive into a folder, checking each entry before it is written. unpackArchive
 * starts a thread that makes the folder its working folder and runs extractHere there; that loop
 * reads a header, reduces the name to a plain relative path, checks links and file types, adjusts
 * the mode, and passes the entry on to libarchive's disk writer. The set of symbolic links seen so
 * far is carried from entry to entry, for the check on hard links. A refusal or a libarchive
 * failure is thrown as Refused, carried out of the thread and rethrown to the caller.
 */
#include "updater/update/Unpack.h"

#include <archive.h>
#include <archive_entry.h>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <exception>
#include <memory>
#include <set>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "updater/update/Refused.h"

namespace vantrel::update {

namespace {

// Splits at each slash and keeps empty parts, which callers skip: "a//b" gives "a", "", "b". The
// result has at least one part, since "" gives one empty part.
std::vector<std::string> components(const std::string& path) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  // The bound includes path.size() so that the part after a trailing slash, or an empty path,
  // still yields an empty part.
  while (start <= path.size()) {
    const auto slash = path.find('/', start);
    const auto end = slash == std::string::npos ? path.size() : slash;
    parts.push_back(path.substr(start, end - start));
    start = end + 1;
  }
  return parts;
}

// An entry's name as a plain relative path ("a/b"), "" for the folder itself.
std::string entryName(const std::string& name) {
  if (!name.empty() && name.front() == '/')
    throw Refused(Refusal::absolutePath, "The update holds an absolute path: " + name + ".");
  std::string plain;
  for (const auto& part : components(name)) {
    // Drops doubled slashes and "." parts, so "./a//b/" becomes "a/b" and "./" becomes "". One
    // spelling per path is what lets extractHere compare names with its set of links.
    if (part.empty() || part == ".") continue;
    if (part == "..")
      throw Refused(Refusal::pathOutside, "The update holds a path that leaves its folder: " + name + ".");
    plain += (plain.empty() ? "" : "/") + part;
  }
  return plain;
}

// Whether a symbolic link at `name` (a plain relative path) with `target` stays inside the
// folder. The climb of a leading ".." run goes through real folders (nothing is written
// through a link), so counting it is exact; ".." after a name is refused, since that name
// may itself be a link.
bool linkStaysInside(const std::string& name, const std::string& target) {
  if (target.empty() || target.front() == '/') return false;
  // For "a/b/link" the depth starts at 2: the target "../../x" goes to 1, 0 and back to 1 and is
  // accepted, while "../../../x" reaches -1 and is refused.
  long depth = static_cast<long>(components(name).size()) - 1;  // folders above the link
  bool descended = false;
  for (const auto& part : components(target)) {
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      if (descended || --depth < 0) return false;
    } else {
      descended = true;
      ++depth;
    }
  }
  return true;
}

// Owns the libarchive reader, so that a Refused thrown in the middle of an archive still frees it.
// WriteHandle does the same for the disk writer.
struct ReadHandle {
  archive* handle = archive_read_new();
  ~ReadHandle() { archive_read_free(handle); }
};
struct WriteHandle {
  archive* handle = archive_write_disk_new();
  ~WriteHandle() { archive_write_free(handle); }
};

// Serves reader and writer alike. It must be given the handle whose call failed, since libarchive
// keeps the error text per handle; trailing dots and newlines go because the sentence adds its own
// dot.
[[noreturn]] void unreadable(archive* handle) {
  const char* text = archive_error_string(handle);
  std::string reason = text != nullptr ? text : "the archive is damaged";
  while (!reason.empty() && (reason.back() == '.' || reason.back() == '\n')) reason.pop_back();
  throw Refused(Refusal::badArchive, "The update could not be unpacked: " + reason + ".");
}

// Moves one entry's data block by block. Each block carries its offset in the file, so holes in a
// sparse file are kept.
void copyData(archive* reader, archive* writer) {
  const void* block = nullptr;
  std::size_t size = 0;
  la_int64_t offset = 0;
  for (;;) {
    const int read = archive_read_data_block(reader, &block, &size, &offset);
    if (read == ARCHIVE_EOF) return;
    // libarchive's failure codes lie below ARCHIVE_WARN, so a mere warning lets the unpacking go
    // on. The same test is used for the calls in extractHere.
    if (read < ARCHIVE_WARN) unreadable(reader);
    if (archive_write_data_block(writer, block, size, offset) < ARCHIVE_WARN) unreadable(writer);
  }
}

// Unpacks into the working folder.
void extractHere(const std::string& archivePath) {
  ReadHandle reader;
  WriteHandle writer;
  if (reader.handle == nullptr || writer.handle == nullptr)
    throw Refused(Refusal::badArchive, "The update could not be unpacked.");
  // The compressions libarchive decodes itself, never through an outside program.
  archive_read_support_filter_gzip(reader.handle);
  archive_read_support_filter_xz(reader.handle);
  archive_read_support_filter_zstd(reader.handle);
  archive_read_support_filter_bzip2(reader.handle);
  archive_read_support_format_tar(reader.handle);
  // Ownership is not among the restored attributes, so the files belong to the user who runs the
  // updater.
  archive_write_disk_set_options(writer.handle, ARCHIVE_EXTRACT_SECURE_SYMLINKS | ARCHIVE_EXTRACT_SECURE_NODOTDOT |
                                                    ARCHIVE_EXTRACT_SECURE_NOABSOLUTEPATHS |
                                                    ARCHIVE_EXTRACT_NO_OVERWRITE | ARCHIVE_EXTRACT_PERM |
                                                    ARCHIVE_EXTRACT_TIME);
  if (archive_read_open_filename(reader.handle, archivePath.c_str(), 64 * 1024) != ARCHIVE_OK)
    unreadable(reader.handle);
  // Plain names of the symbolic links met so far.
  std::set<std::string> links;
  for (;;) {
    archive_entry* entry = nullptr;
    const int read = archive_read_next_header(reader.handle, &entry);
    if (read == ARCHIVE_EOF) break;
    if (read < ARCHIVE_WARN) unreadable(reader.handle);
    const char* rawName = archive_entry_pathname(entry);
    if (rawName == nullptr) throw Refused(Refusal::badArchive, "The update holds an entry without a name.");
    const std::string name = entryName(rawName);
    if (const char* hardlink = archive_entry_hardlink(entry)) {
      const std::string target = hardlink;
      std::string plain;
      try {
        // A hard link's target is a path from the archive's top, not from the link's own folder,
        // so the rules for entry names apply to it. Their refusals are turned into linkOutside.
        plain = entryName(target);
      } catch (const Refused&) {
        throw Refused(Refusal::linkOutside,
                      "The update holds a link that leaves its folder: " + std::string(rawName) + ".");
      }
      // A hard link to a symbolic link would give it a second place, where its target was never
      // checked: "../x" stays inside at "a/link" but climbs out from the top level.
      if (plain.empty() || links.contains(plain)) {
        throw Refused(Refusal::linkOutside,
                      "The update holds a link that leaves its folder: " + std::string(rawName) + ".");
      }
      archive_entry_set_hardlink(entry, plain.c_str());
    } else {
      switch (archive_entry_filetype(entry)) {
        case AE_IFREG:
        case AE_IFDIR:
          break;
        case AE_IFLNK: {
          const char* target = archive_entry_symlink(entry);
          if (target == nullptr || !linkStaysInside(name, target)) {
            throw Refused(Refusal::linkOutside,
                          "The update holds a link that leaves its folder: " + std::string(rawName) + ".");
          }
          links.insert(name);
          break;
        }
        default:
          throw Refused(Refusal::specialFile,
                        "The update holds a device, FIFO or socket: " + std::string(rawName) + ".");
      }
    }
    if (name.empty()) continue;  // the folder itself
    // Mode 04755 becomes 0755 here. A folder stored as 0555 becomes 0755 on the next line, since
    // its owner needs write access to delete what it holds.
    mode_t mode = archive_entry_perm(entry) & ~static_cast<mode_t>(S_ISUID | S_ISGID);
    if (archive_entry_filetype(entry) == AE_IFDIR) mode |= S_IRWXU;
    archive_entry_set_perm(entry, mode);
    // The writer gets the checked name, not the raw one, so what was examined is what is created.
    archive_entry_set_pathname(entry, name.c_str());
    if (archive_write_header(writer.handle, entry) < ARCHIVE_WARN) unreadable(writer.handle);
    if (archive_entry_size(entry) > 0) copyData(reader.handle, writer.handle);
    if (archive_write_finish_entry(writer.handle) < ARCHIVE_WARN) unreadable(writer.handle);
  }
  // Folder permissions and times are applied at closing, once their contents are written, so a
  // failure here counts as well.
  if (archive_write_close(writer.handle) < ARCHIVE_WARN) unreadable(writer.handle);
}

}  // namespace

void unpackArchive(const std::filesystem::path& archive, const std::filesystem::path& folder) {
  // Made absolute before the thread changes its working folder, from which a relative path would
  // lead elsewhere.
  const std::string archivePath = std::filesystem::absolute(archive).string();
  std::exception_ptr failure;
  // The disk writer works relative to the working folder (so that its refusal of absolute
  // paths holds); a thread with a file-system context of its own changes it for itself only.
  std::thread worker([&] {
    try {
      // The order matters: chdir before unshare, or after a failed one, would move the working
      // folder of the whole process. The || stops at the first failure.
      if (::unshare(CLONE_FS) != 0 || ::chdir(folder.c_str()) != 0) {
        throw Refused(Refusal::fileError, "The update could not be unpacked into " + folder.string() + ": " +
                                              std::generic_category().message(errno) + ".");
      }
      extractHere(archivePath);
    } catch (...) {
      // An exception that left the thread's function would end the process, so it is kept here and
      // rethrown after the join.
      failure = std::current_exception();
    }
  });
  // The thread uses this call's locals by reference, so it must end before they do.
  worker.join();
  if (failure) std::rethrow_exception(failure);
}

}  // namespace vantrel::update
