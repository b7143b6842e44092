/*
 * Gives one scripted answer for each endpoint, with the metadata size and the downloaded bytes
 * both taken from the same shared string.
 */
#include "tests/selfcheck/dropbox/DropboxCopy.h"

#include <utility>

namespace vantrel::fixture {

void serveCopy(testing::FakeDropbox& server, std::shared_ptr<const std::string> copy) {
  using testing::FakeAnswer;
  using testing::FakeDropbox;
  server.script("oauth2/token", {FakeDropbox::token("sl.selfcheck")});
  server.script("2/users/get_current_account", {FakeDropbox::account("selfcheck@example.com")});
  server.script("2/files/get_metadata",
                {FakeAnswer::of(200, R"({".tag": "file", "size": )" + std::to_string(copy->size()) + "}")});
  // The pointer is moved last, because the metadata answer above still reads the size through it.
  server.script("2/files/download", {FakeDropbox::file(std::move(copy))});
  server.script("2/auth/token/revoke", {FakeAnswer::of(200, "null")});
}

}  // namespace vantrel::fixture
