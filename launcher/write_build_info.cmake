# Writes OUTPUT, the build_info.cpp of launcher/build_info.h, from the commit of SOURCE_DIR;
# the file is touched only when its text changes, so a build without a new commit relinks
# nothing. Run by the build at every build: cmake -DSOURCE_DIR=... -DOUTPUT=... -DVERSION=...
set(commit "unknown")
find_package(Git QUIET)
if(GIT_FOUND)
  execute_process(COMMAND ${GIT_EXECUTABLE} -C ${SOURCE_DIR} rev-parse --short=12 HEAD
                  OUTPUT_VARIABLE hash RESULT_VARIABLE failed OUTPUT_STRIP_TRAILING_WHITESPACE
                  ERROR_QUIET)
  if(NOT failed AND hash)
    set(commit ${hash})
    execute_process(COMMAND ${GIT_EXECUTABLE} -C ${SOURCE_DIR} status --porcelain
                            --untracked-files=no
                    OUTPUT_VARIABLE changes ERROR_QUIET)
    if(changes)
      set(commit "${commit}-modified")
    endif()
  endif()
endif()
set(text "// Written by launcher/write_build_info.cmake at build time.
#include \"launcher/build_info.h\"

namespace kav::launcher {

const char* buildVersion() {
    return \"${VERSION}\";
}

const char* buildCommit() {
    return \"${commit}\";
}

} // namespace kav::launcher
")
set(old "")
if(EXISTS ${OUTPUT})
  file(READ ${OUTPUT} old)
endif()
if(NOT old STREQUAL text)
  file(WRITE ${OUTPUT} "${text}")
endif()
