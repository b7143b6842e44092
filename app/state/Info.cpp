/*
 * Finds the running program's folder and reads single values from the Info.json there or in a
 * given folder. Every lookup parses the file afresh, so no state is shared.
 */
#include "app/state/Info.h"

#include <unistd.h>

#include <fstream>
#include <sstream>

#include <nlohmann/json.hpp>

namespace vantrel {

std::string applicationFolder() {
  std::string path(4096, '\0');
  const ssize_t length = readlink("/proc/self/exe", path.data(), path.size());
  // readlink cuts a long path silently, so a completely filled buffer may be incomplete and counts
  // as a failure.
  if (length <= 0 || static_cast<size_t>(length) >= path.size()) return ".";
  path.resize(static_cast<size_t>(length));
  const auto slash = path.rfind('/');
  // "/opt/x/app" gives "/opt/x"; "/app" gives "/", where substr would give an empty string.
  return slash == 0 ? "/" : path.substr(0, slash);
}

namespace {

// A damaged or missing file reads as one without keys.
nlohmann::json readInfo(const std::string& folder) {
  std::ifstream file(folder + "/Info.json", std::ios::binary);
  if (!file) return nlohmann::json::object();
  std::ostringstream text;
  text << file.rdbuf();
  // With false, a parse error gives a discarded value instead of an exception.
  auto info = nlohmann::json::parse(text.str(), nullptr, false);
  return info.is_object() ? info : nlohmann::json::object();
}

}  // namespace

bool infoHas(const std::string& folder, const std::string& key) { return readInfo(folder).contains(key); }

std::optional<std::string> infoString(const std::string& folder, const std::string& key) {
  const auto info = readInfo(folder);
  const auto found = info.find(key);
  if (found == info.end() || !found->is_string()) return std::nullopt;
  return found->get<std::string>();
}

std::optional<std::string> infoString(const std::string& key) { return infoString(applicationFolder(), key); }

}  // namespace vantrel
