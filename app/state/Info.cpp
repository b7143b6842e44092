#include "app/state/Info.h"

#include <unistd.h>

#include <fstream>
#include <sstream>

#include <nlohmann/json.hpp>

namespace vantrel {

std::string applicationFolder() {
  std::string path(4096, '\0');
  const ssize_t length = readlink("/proc/self/exe", path.data(), path.size());
  if (length <= 0 || static_cast<size_t>(length) >= path.size()) return ".";
  path.resize(static_cast<size_t>(length));
  const auto slash = path.rfind('/');
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::optional<std::string> infoString(const std::string& folder, const std::string& key) {
  std::ifstream file(folder + "/Info.json", std::ios::binary);
  if (!file) return std::nullopt;
  std::ostringstream text;
  text << file.rdbuf();
  // A damaged file reads as one without keys.
  const auto info = nlohmann::json::parse(text.str(), nullptr, false);
  if (!info.is_object()) return std::nullopt;
  const auto found = info.find(key);
  if (found == info.end() || !found->is_string()) return std::nullopt;
  return found->get<std::string>();
}

std::optional<std::string> infoString(const std::string& key) { return infoString(applicationFolder(), key); }

}  // namespace vantrel
