#pragma once
// The simulated host's project file: a magic line, a format line, the SHA-256 of the body
// and the model as JSON. A file without the magic, of a later format, with a body that
// does not match its checksum, or with a malformed body is refused whole.

#include "HostSim/Project/SimModel.h"
#include "Platform/Host/HostTable.h"

#include <string>
#include <string_view>

namespace HostSim {

inline constexpr std::string_view kProjectFileMagic = "KORVANE SIMULATED PROJECT\n";
inline constexpr int kProjectFileFormat = 1;

std::string WriteProjectFile(const SimModel& model);

struct ProjectFileRead {
  GSErrCode code = 0;  // 0, or HostProjectErr::BadFile
  std::string error;   // why the file was refused
  SimModel model;
};
ProjectFileRead ReadProjectFile(std::string_view bytes);

// Whole-file reads and writes; the write goes to a temporary name beside the file first.
bool ReadFileBytes(const std::string& path, std::string& bytes);
bool WriteFileBytes(const std::string& path, std::string_view bytes);

}  // namespace HostSim
