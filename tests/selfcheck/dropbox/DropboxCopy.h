#pragma once

#include <memory>
#include <string>

#include "tests/support/FakeDropbox.h"

namespace vantrel::fixture {

// Scripts `server` as the self-check's Dropbox: any refresh token gets an access token, the
// account is "selfcheck@example.com", every file it is asked about is as large as `copy`,
// and every download hands out `copy` with its content hash.
void serveCopy(testing::FakeDropbox& server, std::shared_ptr<const std::string> copy);

}  // namespace vantrel::fixture
