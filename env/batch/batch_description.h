// env/batch/batch_description.h — the description commands of kavbatch, over the
// environment's own description loading and saving:
//
//   describe NAME      loads NAME's description as the panel does when the bar reaches
//                      NAME (a file without the header only after its question, answered
//                      by /force): "cells HEX" (the 282 cells, two hexadecimal digits each)
//                      and "result text"; "result none" when there is no description file,
//                      "result refused" when it was not loaded, "result not-a-picture"
//                      when NAME has no description of its own
//   describeset NAME   saves the 282 cells on standard input as the Editor's F10 does,
//                      with its checks and questions: "result written FILE" or
//                      "result refused"
#pragma once
#include <string>

namespace kav::batch {

[[noreturn]] void describeCommand(const std::string& name);
[[noreturn]] void describeSetCommand(const std::string& name);

} // namespace kav::batch
