#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace tarvo::tool {

// The files of one run, taken from the instructions once.
void output_setPaths(std::optional<std::string> resultPath, std::optional<std::string> outputPath);
const std::optional<std::string>& output_resultPath();
const std::optional<std::string>& output_outputPath();

// Logs the exit at debug level and ends the process with `status`.
[[noreturn]] void output_doExit(int status);

// Writes "tool result ok" or "tool result fail" to the result file.
void output_result(bool succeeded);

// Overwrites the file at `path` in place with `data`, keeping its owner,
// group and mode. Absent data writes nothing; an absent path, or a write that
// fails, ends the run with status 255.
void output_writeData(std::optional<std::span<const std::uint8_t>> data,
                      const std::optional<std::string>& path);

} // namespace tarvo::tool
