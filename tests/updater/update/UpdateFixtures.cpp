/*
 * Makes the material of the update tests: keys, signed archives, application folders, feeds, a
 * loopback server and records of a folder to compare. The pieces chain: appEntries goes through
 * tarGz into an archive, itemOf hashes and signs those bytes, feedOf joins the items, and a
 * FeedServer hands out what a test puts there. The archive must be final before itemOf sees it,
 * since a later change would no longer match its size, digest and signature. The server answers on
 * other threads while the test fills its maps, so both sides take one mutex.
 */
#include "tests/updater/update/UpdateFixtures.h"

#include <archive.h>
#include <archive_entry.h>
#include <httplib.h>
#include <sodium.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include <nlohmann/json.hpp>

namespace vantrel::testing {

namespace fs = std::filesystem;

KeyPair KeyPair::make() {
  // sodium_init returns 1 when the library is already running, so only a negative result is a
  // failure and make() can be called again and again.
  if (sodium_init() < 0) throw std::runtime_error("libsodium did not start");
  KeyPair keys;
  crypto_sign_keypair(keys.publicKey.data(), keys.secretKey.data());
  return keys;
}

namespace {

std::string base64(const unsigned char* bytes, std::size_t size) {
  // The encoded length counts the closing null. A 32-byte public key needs 45 bytes here, and the
  // resize below cuts the text to its 44 characters.
  std::string text(sodium_base64_ENCODED_LEN(size, sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(text.data(), text.size(), bytes, size, sodium_base64_VARIANT_ORIGINAL);
  text.resize(text.find('\0'));
  return text;
}

// The write callback of libarchive, whose context is the string that tarGz fills. Returning the
// full size tells the library that nothing is left to write again.
la_ssize_t appendTo(archive*, void* context, const void* data, size_t size) {
  static_cast<std::string*>(context)->append(static_cast<const char*>(data), size);
  return static_cast<la_ssize_t>(size);
}

}  // namespace

std::string KeyPair::publicBase64() const { return base64(publicKey.data(), publicKey.size()); }
std::string KeyPair::secretBase64() const { return base64(secretKey.data(), secretKey.size()); }

std::string KeyPair::sign(const std::string& bytes) const {
  // An Ed25519 signature has a fixed 64 bytes, so the length that libsodium could report is not
  // asked for. In base64 it is 88 characters.
  unsigned char signature[crypto_sign_BYTES];
  crypto_sign_detached(signature, nullptr, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                       secretKey.data());
  return base64(signature, sizeof signature);
}

std::string tarGz(const std::vector<ArchiveEntry>& entries) {
  std::string out;
  archive* writer = archive_write_new();
  // Filter and format have to be set before the writer is opened.
  archive_write_add_filter_gzip(writer);
  archive_write_set_format_pax_restricted(writer);
  archive_write_open(writer, &out, nullptr, appendTo, nullptr);
  for (const auto& item : entries) {
    archive_entry* entry = archive_entry_new();
    archive_entry_set_pathname(entry, item.name.c_str());
    archive_entry_set_perm(entry, item.mode);
    // A fixed time keeps the entries from depending on when the test runs.
    archive_entry_set_mtime(entry, 1700000000, 0);
    using Kind = ArchiveEntry::Kind;
    switch (item.kind) {
      case Kind::file:
        archive_entry_set_filetype(entry, AE_IFREG);
        archive_entry_set_size(entry, static_cast<la_int64_t>(item.data.size()));
        break;
      case Kind::folder:
        archive_entry_set_filetype(entry, AE_IFDIR);
        break;
      case Kind::symlink:
        archive_entry_set_filetype(entry, AE_IFLNK);
        archive_entry_set_symlink(entry, item.target.c_str());
        break;
      case Kind::hardlink:
        // In a tar a hard link is an entry of a regular file that names its target. It gets no
        // size, and no data is written for it below.
        archive_entry_set_filetype(entry, AE_IFREG);
        archive_entry_set_hardlink(entry, item.target.c_str());
        break;
      case Kind::charDevice:
        archive_entry_set_filetype(entry, AE_IFCHR);
        // The device is just a header in the archive. Nothing is created on the disk, so the test
        // needs no root rights for it.
        archive_entry_set_rdev(entry, makedev(1, 3));
        break;
      case Kind::fifo:
        archive_entry_set_filetype(entry, AE_IFIFO);
        break;
    }
    // Anything but ARCHIVE_OK counts as a failure, a mere warning too, so an entry the format
    // can't hold as asked doesn't slip through altered.
    if (archive_write_header(writer, entry) != ARCHIVE_OK) {
      throw std::runtime_error(std::string("tar entry: ") + archive_error_string(writer));
    }
    // The header has already promised data.size() bytes, so the data must have just that length.
    if (item.kind == Kind::file && !item.data.empty()) archive_write_data(writer, item.data.data(), item.data.size());
    archive_entry_free(entry);
  }
  // Closing writes the end of the archive and what the compressor still holds, through appendTo.
  // Until then `out` is incomplete.
  archive_write_close(writer);
  archive_write_free(writer);
  return out;
}

std::string infoJson(const std::string& identifier, const std::string& build, const std::string& feed,
                     const std::string& publicKey) {
  // The version follows from the build: "2" gives "2.0".
  nlohmann::json info = {{"identifier", identifier}, {"name", "Vantrel"}, {"version", build + ".0"}, {"build", build},
                         {"executable", "vantrel"},  {"feed", feed},      {"publicKey", publicKey}};
  return info.dump(2) + "\n";
}

std::vector<ArchiveEntry> appEntries(const std::string& identifier, const std::string& build, const std::string& feed,
                                     const std::string& publicKey, const std::string& launchLog) {
  using Kind = ArchiveEntry::Kind;
  // The build is written into each file, so the contents tell which build a file came from. Build
  // "2" makes the program run echo 2 >> with the log's path. That path stands in single quotes in
  // the script, so it may hold spaces but no single quote.
  return {
      {"Info.json", Kind::file, infoJson(identifier, build, feed, publicKey), "", 0644},
      {"vantrel", Kind::file, "#!/bin/sh\necho " + build + " >> '" + launchLog + "'\n", "", 0755},
      {"Helpers", Kind::folder, "", "", 0755},
      {"Helpers/Vantrel Updater", Kind::file, "helper " + build + "\n", "", 0755},
      {"Resources", Kind::folder, "", "", 0755},
      {"Resources/words.txt", Kind::file, "build " + build + "\n", "", 0644},
  };
}

// Files already in the folder are overwritten when an entry names them and otherwise stay. The
// mode of an entry is applied to files, not to folders.
void writeFolder(const std::string& folder, const std::vector<ArchiveEntry>& entries) {
  fs::create_directories(folder);
  for (const auto& entry : entries) {
    const fs::path path = fs::path(folder) / entry.name;
    switch (entry.kind) {
      case ArchiveEntry::Kind::folder:
        fs::create_directories(path);
        break;
      case ArchiveEntry::Kind::file: {
        // An entry may come before its folder, or without one.
        fs::create_directories(path.parent_path());
        // The temporary stream is closed at the end of this statement, so the contents are written
        // before the mode is set.
        std::ofstream(path, std::ios::binary) << entry.data;
        fs::permissions(path, static_cast<fs::perms>(entry.mode));
        break;
      }
      default:
        throw std::runtime_error("writeFolder writes files and folders only");
    }
  }
}

// Size, digest and signature are all taken from the same bytes, so the item is valid as returned.
// The channel stays empty.
FeedItem itemOf(const std::string& archive, const KeyPair& keys, const std::string& build, const std::string& url) {
  FeedItem item;
  item.version = build + ".0";
  item.build = build;
  item.url = url;
  item.size = archive.size();
  unsigned char digest[crypto_hash_sha256_BYTES];
  crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(archive.data()), archive.size());
  // Two digits for each of the 32 bytes and a closing null: 65 characters.
  char hex[sizeof digest * 2 + 1];
  sodium_bin2hex(hex, sizeof hex, digest, sizeof digest);
  item.sha256 = hex;
  item.signature = keys.sign(archive);
  item.notes = "Notes of build " + build + ".";
  return item;
}

// Fields are written as they stand, without a check, so that a test can put a broken value into a
// feed.
std::string FeedItem::json() const {
  nlohmann::json entry = {{"version", version}, {"build", build},         {"url", url},    {"size", size},
                          {"sha256", sha256},   {"signature", signature}, {"notes", notes}};
  // With no channel the key is missing altogether, not present with an empty text.
  if (!channel.empty()) entry["channel"] = channel;
  return entry.dump();
}

std::string feedOf(const std::vector<FeedItem>& items) {
  std::string text = "{\"items\": [";
  // Each item is JSON text already, so the array is joined by hand. No items give {"items": []}.
  for (std::size_t i = 0; i < items.size(); ++i) text += (i == 0 ? "" : ", ") + items[i].json();
  return text + "]}";
}

// The mutex guards the three maps. `closing` is atomic because the trickling response reads it
// after the handler has released the lock.
struct FeedServer::Server {
  httplib::Server http;
  int port = 0;
  std::thread thread;
  mutable std::mutex mutex;
  std::map<std::string, std::string> bodies;
  std::map<std::string, std::size_t> stalls;
  std::map<std::string, int> counts;
  std::atomic<bool> closing{false};
};

FeedServer::FeedServer() : server_(std::make_unique<Server>()) {
  Server& server = *server_;
  server.http.Get(R"(/(.*))", [&server](const httplib::Request& request, httplib::Response& response) {
    const std::lock_guard lock(server.mutex);
    // Counted before the lookup, so stalled requests and those answered with 404 count as well.
    ++server.counts[request.path];
    // A stall wins over a body put at the same path.
    if (const auto stalled = server.stalls.find(request.path); stalled != server.stalls.end()) {
      // The whole size is announced at the start, so the client goes on waiting for the rest. 1000
      // bytes would take about 50 seconds.
      response.set_content_provider(stalled->second, "application/octet-stream",
                                    [&server](std::size_t, std::size_t, httplib::DataSink& sink) {
                                      // Returning false ends the response, either because the
                                      // server is closing or because the client has left.
                                      if (server.closing.load() || !sink.write("x", 1)) return false;
                                      std::this_thread::sleep_for(std::chrono::milliseconds(50));
                                      return true;
                                    });
      return;
    }
    const auto found = server.bodies.find(request.path);
    if (found == server.bodies.end()) {
      response.status = 404;
      return;
    }
    response.set_content(found->second, "application/octet-stream");
  });
  // The system picks a free port, so servers of tests that run side by side don't collide.
  server.port = server.http.bind_to_any_port("127.0.0.1");
  if (server.port <= 0) throw std::runtime_error("the loopback feed server did not bind");
  // The constructor goes on to wait until the server runs, so a test can send its first request at
  // once.
  server.thread = std::thread([&server] { server.http.listen_after_bind(); });
  while (!server.http.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

FeedServer::~FeedServer() {
  // Set before stop(), so a trickling response ends at its next step. Otherwise join() could wait
  // for it until its last byte.
  server_->closing.store(true);
  server_->http.stop();
  server_->thread.join();
}

std::string FeedServer::address(const std::string& path) const {
  // The path is appended directly to the port, so it must begin with "/".
  return "http://127.0.0.1:" + std::to_string(server_->port) + path;
}

void FeedServer::put(const std::string& path, std::string body) {
  // A test may change a body while the server runs; the next request for the path gets the new
  // one.
  const std::lock_guard lock(server_->mutex);
  server_->bodies[path] = std::move(body);
}

void FeedServer::stall(const std::string& path, std::size_t size) {
  const std::lock_guard lock(server_->mutex);
  server_->stalls[path] = size;
}

int FeedServer::requests(const std::string& path) const {
  const std::lock_guard lock(server_->mutex);
  const auto found = server_->counts.find(path);
  // A path never asked for gives 0, and looking it up adds no entry.
  return found == server_->counts.end() ? 0 : found->second;
}

bool RecordingDelegate::has(const std::string& event) const {
  // The whole line must match: "found" does not find "found 2".
  return std::find(events.begin(), events.end(), event) != events.end();
}

std::map<std::string, std::string> snapshot(const std::string& folder) {
  std::map<std::string, std::string> found;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    const auto name = fs::relative(entry.path(), folder).string();
    struct stat status {};
    ::lstat(entry.path().c_str(), &status);
    // The mode from lstat includes the type of the entry, so a file replaced by a link shows up
    // even with equal permissions. A folder is recorded with its mode alone.
    std::string facts = std::to_string(status.st_mode) + " ";
    // Links are taken first because is_regular_file() follows them and would record the contents
    // of the target.
    if (entry.is_symlink()) {
      facts += fs::read_symlink(entry.path()).string();
    } else if (entry.is_regular_file()) {
      std::ifstream file(entry.path(), std::ios::binary);
      std::ostringstream text;
      text << file.rdbuf();
      facts += text.str();
    }
    found[name] = facts;
  }
  return found;
}

std::vector<std::string> hiddenNames(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) {
    const auto name = entry.path().filename().string();
    if (name.starts_with(".")) names.push_back(name);
  }
  // A directory is listed in no fixed order, so the names are sorted to make them comparable.
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace vantrel::testing
