// Windows paths of the programs mapped onto the host's file system.
//
// The programs keep their paths as Windows texts ("c:\mercanta\arquivos\", ".\sConfig.dat",
// ".\Renzio.exe"). `MapPath` turns such a text into a host path: on Windows it is unchanged; on
// POSIX the product folder "c:\mercanta\" becomes the configured product folder, ".\x" becomes
// "./x", backslashes become slashes, and each component that names something existing is
// matched without regard to letter case, as Windows would (so "Vendas", "VENDAS" and "vendas"
// reach one folder). Components that do not exist yet keep the spelling given. Mapping never
// fails and never touches the file system beyond listing folders.
//
// The product folder comes from `SetProductFolder` (the programs call it with their
// `PastaMercanta` setting), else the environment variable MERCANTA_DIR, else ~/mercanta.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace platform {

// Host path of a Windows path text.
std::filesystem::path MapPath(std::string_view windows_path);

// The folder "c:\mercanta\" stands for. An empty path restores the default.
void SetProductFolder(const std::filesystem::path& folder);
std::filesystem::path ProductFolder();

// "Renzio.exe" → "Renzio" on POSIX, unchanged on Windows. Only a trailing ".exe" (any case)
// is the executable suffix; other names are returned as they are.
std::string ExecutableName(std::string_view windows_name);

// The folder holding the running executable (settings files live beside it).
std::filesystem::path ExecutableFolder();

// Finds `name` inside `folder` ignoring ASCII letter case: the exact name when it exists,
// else the first entry (in name order) whose name equals it without case, else `name` itself.
std::string MatchComponent(const std::filesystem::path& folder, std::string_view name);

}  // namespace platform
