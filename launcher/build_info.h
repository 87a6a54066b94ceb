// launcher/build_info.h — what `kav --version` prints: the version of the sources and the
// commit they were built from. build_info.cpp is written into the build folder at every
// build (launcher/write_build_info.cmake), and rewritten only when the commit changed.
#pragma once

namespace kav::launcher {

const char* buildVersion();
// The commit's short hash, with "-modified" when the sources differed from it; "unknown"
// outside a git checkout.
const char* buildCommit();

} // namespace kav::launcher
