#pragma once

#include <compare>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>

namespace vantrel {

// An immutable text, or none, that the copies of a value share instead of each holding
// its own: a check's records repeat the same project path a hundred times and the same
// found path wherever the same file is linked. Reads like the std::string it replaces
// where one is always there (it converts to one), and like std::optional<std::string>
// where one may be missing (`*`, `->`, has_value, value_or). A text is never changed
// once made, so copies may be read by several threads at once.
class SharedText {
 public:
  SharedText() = default;
  SharedText(std::nullopt_t) {}
  SharedText(std::string text) : text_(std::make_shared<const std::string>(std::move(text))) {}
  SharedText(const char* text) : SharedText(std::string(text)) {}
  SharedText(std::optional<std::string> text) {
    if (text) text_ = std::make_shared<const std::string>(std::move(*text));
  }

  bool has_value() const { return text_ != nullptr; }
  explicit operator bool() const { return has_value(); }
  // The text; an empty one when there is none.
  const std::string& str() const { return text_ ? *text_ : empty(); }
  operator const std::string&() const { return str(); }
  const std::string& operator*() const { return str(); }
  const std::string* operator->() const { return &str(); }
  std::string value_or(std::string_view otherwise) const { return text_ ? *text_ : std::string(otherwise); }
  std::optional<std::string> optional() const { return text_ ? std::optional<std::string>(*text_) : std::nullopt; }

  // Texts compare by their bytes; none is equal only to none and comes first.
  friend bool operator==(const SharedText& a, const SharedText& b) {
    return a.text_ == b.text_ || (a.text_ && b.text_ && *a.text_ == *b.text_);
  }
  friend bool operator==(const SharedText& a, const std::string& b) { return a.text_ && *a.text_ == b; }
  friend bool operator==(const SharedText& a, const char* b) { return a.text_ && *a.text_ == b; }
  friend bool operator==(const SharedText& a, const std::optional<std::string>& b) {
    return b ? a == *b : !a.has_value();
  }
  friend bool operator==(const SharedText& a, std::nullopt_t) { return !a.has_value(); }
  friend std::strong_ordering operator<=>(const SharedText& a, const SharedText& b) {
    if (!a.text_ || !b.text_) return a.has_value() <=> b.has_value();
    return *a.text_ <=> *b.text_;
  }
  friend std::string operator+(const SharedText& a, const std::string& b) { return a.str() + b; }
  friend std::string operator+(const SharedText& a, const char* b) { return a.str() + b; }
  friend std::string operator+(const std::string& a, const SharedText& b) { return a + b.str(); }
  friend std::string operator+(const char* a, const SharedText& b) { return a + b.str(); }
  friend std::ostream& operator<<(std::ostream& out, const SharedText& text) {
    return text ? out << *text : out << "(none)";
  }

 private:
  static const std::string& empty() {
    static const std::string none;
    return none;
  }

  std::shared_ptr<const std::string> text_;
};

}  // namespace vantrel
