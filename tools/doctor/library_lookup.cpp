/*
 * Finds which Halyard.dll the given program would get, by rebuilding the activation context that
 * its manifest asks for and searching while that context is active. FindHalyardLibrary runs in
 * stages: check the program, activate the context, search and map the library, leave the context,
 * then examine the file found. A failure in an early stage returns at once with `error` and
 * `message` set and `found` still false. Only a library that was found and mapped gets a version,
 * an image check and a look for private copies.
 */
#include "library_lookup.h"

#include <windows.h>

#include <stdio.h>

#include <algorithm>
#include <vector>

#include "file_bytes.h"
#include "pe_image.h"
#include "system_message.h"

namespace doctor {

namespace {

constexpr char kLibraryName[] = "Halyard.dll";
constexpr char kAssemblyName[] = "Stratowind.Halyard";

std::string FolderOf(const std::string& path) {
  const size_t slash = path.find_last_of("\\/");
  return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

// A folder of that name does not count as a file.
bool FileExists(const std::string& path) {
  const DWORD attributes = GetFileAttributesA(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

// "a.b.c.d" from the file's version resource; empty without one.
std::string FileVersion(const std::string& path) {
  DWORD ignored = 0;
  const DWORD size = GetFileVersionInfoSizeA(path.c_str(), &ignored);
  if (size == 0) return std::string();
  std::vector<char> data(size);
  if (!GetFileVersionInfoA(path.c_str(), 0, size, data.data())) return std::string();
  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT length = 0;
  if (!VerQueryValueA(data.data(), "\\", reinterpret_cast<void**>(&fixed), &length) || fixed == nullptr ||
      length < sizeof(VS_FIXEDFILEINFO)) {
    return std::string();
  }
  char text[64];
  snprintf(text, sizeof text, "%u.%u.%u.%u", static_cast<unsigned>(HIWORD(fixed->dwFileVersionMS)),
           static_cast<unsigned>(LOWORD(fixed->dwFileVersionMS)), static_cast<unsigned>(HIWORD(fixed->dwFileVersionLS)),
           static_cast<unsigned>(LOWORD(fixed->dwFileVersionLS)));
  return text;
}

std::string Narrow(const wchar_t* text) {
  if (text == nullptr) return std::string();
  const int size = WideCharToMultiByte(CP_ACP, 0, text, -1, nullptr, 0, nullptr, nullptr);
  if (size <= 0) return std::string();
  std::string out(static_cast<size_t>(size), '\0');
  WideCharToMultiByte(CP_ACP, 0, text, -1, &out[0], size, nullptr, nullptr);
  // With length -1 the size includes the closing zero, which a std::string must not hold as a
  // character.
  out.resize(static_cast<size_t>(size - 1));
  return out;
}

// The manifest of the assembly that redirects Halyard.dll in the active
// context; empty when none does.
std::string RedirectingManifest() {
  // Asks the context that is active on this thread, so it has to be called between ActivateActCtx
  // and DeactivateActCtx.
  ACTCTX_SECTION_KEYED_DATA data = {};
  data.cbSize = sizeof data;
  if (!FindActCtxSectionStringA(FIND_ACTCTX_SECTION_KEY_RETURN_HACTCTX, nullptr,
                                ACTIVATION_CONTEXT_SECTION_DLL_REDIRECTION, kLibraryName, &data)) {
    return std::string();
  }
  DWORD index = data.ulAssemblyRosterIndex;
  SIZE_T needed = 0;
  // The first query passes no buffer and only learns the size needed. Its result is not tested
  // because failing is expected here; `needed` tells whether to go on.
  QueryActCtxW(0, data.hActCtx, &index, AssemblyDetailedInformationInActivationContext, nullptr, 0, &needed);
  std::string manifest;
  if (needed > 0) {
    std::vector<unsigned char> buffer(needed);
    if (QueryActCtxW(0, data.hActCtx, &index, AssemblyDetailedInformationInActivationContext, buffer.data(),
                     buffer.size(), &needed)) {
      const auto* info = reinterpret_cast<const ACTIVATION_CONTEXT_ASSEMBLY_DETAILED_INFORMATION*>(buffer.data());
      manifest = Narrow(info->lpAssemblyManifestPath);
    }
  }
  // The RETURN_HACTCTX flag handed over a reference to the context, which must be given back. The
  // manifest text has been copied by then.
  ReleaseActCtx(data.hActCtx);
  return manifest;
}

// Ignores case, as Windows file names do, so the same path spelled with other capitals still
// matches.
bool SameText(const std::string& a, const std::string& b) { return lstrcmpiA(a.c_str(), b.c_str()) == 0; }

// Larger than any Halyard.dll; only the headers and the export names are read.
constexpr size_t kImageReadLimit = 64u << 20;

// What brindlewave-dll needs of the file: its own machine, and the nine
// operations exported by name.
void CheckImage(const std::string& program, LibraryFindings* library) {
  std::vector<uint8_t> bytes;
  PeImage image;
  // The program's image is optional: if it cannot be read, program_machine keeps its initial value
  // and the check of the library goes on.
  if (ReadFileBytes(program, kImageReadLimit, &bytes) && ReadPeImage(bytes, &image)) {
    library->program_machine = image.machine;
  }
  if (!ReadFileBytes(library->path, kImageReadLimit, &bytes) || !ReadPeImage(bytes, &image)) {
    // A library that cannot be read as an image is reported with every operation missing, so it
    // cannot pass for one that exports them all. Machine is set to 0 because ReadPeImage may fail
    // after it has read that field.
    library->machine = 0;
    library->missing_exports = HalyardOperationNames();
    return;
  }
  library->machine = image.machine;
  for (const std::string& name : HalyardOperationNames()) {
    if (std::find(image.exports.begin(), image.exports.end(), name) == image.exports.end()) {
      library->missing_exports.push_back(name);
    }
  }
}

}  // namespace

std::string ProgramBesideDoctor(const char* file_name) {
  char path[MAX_PATH] = {};
  const DWORD length = GetModuleFileNameA(nullptr, path, MAX_PATH);
  // GetModuleFileNameA returns the buffer size when the path did not fit. Rather than use a cut
  // path, the bare file name is returned.
  if (length == 0 || length >= MAX_PATH) return file_name;
  return FolderOf(std::string(path, length)) + "\\" + file_name;
}

LibraryFindings FindHalyardLibrary(const std::string& program) {
  LibraryFindings library;
  library.program_path = program;
  library.program_found = FileExists(program);
  if (!library.program_found) {
    library.error = ERROR_FILE_NOT_FOUND;
    library.message = SystemMessage(library.error);
    return library;
  }

  // The context brindlewave-dll starts in: its own manifest (resource 1),
  // with private assemblies looked for in its folder.
  const std::string folder = FolderOf(program);
  ACTCTXA request = {};
  request.cbSize = sizeof request;
  request.dwFlags = ACTCTX_FLAG_RESOURCE_NAME_VALID | ACTCTX_FLAG_ASSEMBLY_DIRECTORY_VALID;
  request.lpSource = program.c_str();
  request.lpResourceName = MAKEINTRESOURCEA(1);
  request.lpAssemblyDirectory = folder.c_str();
  HANDLE context = CreateActCtxA(&request);
  if (context == INVALID_HANDLE_VALUE) {
    // Windows refuses to start a program whose assembly it cannot find.
    library.error = GetLastError();
    library.message = SystemMessage(library.error);
    return library;
  }
  ULONG_PTR cookie = 0;
  if (!ActivateActCtx(context, &cookie)) {
    library.error = GetLastError();
    library.message = SystemMessage(library.error);
    ReleaseActCtx(context);
    return library;
  }

  char found[MAX_PATH] = {};
  char* file_part = nullptr;
  const DWORD length = SearchPathA(nullptr, kLibraryName, nullptr, MAX_PATH, found, &file_part);
  // Saved before RedirectingManifest runs, since its system calls can overwrite the thread's last
  // error.
  const DWORD search_error = length == 0 || length >= MAX_PATH ? GetLastError() : ERROR_SUCCESS;
  const std::string manifest = RedirectingManifest();
  // Mapped as a data file only, to see that the loader can open it.
  HMODULE mapped = nullptr;
  if (search_error == ERROR_SUCCESS) {
    mapped = LoadLibraryExA(found, nullptr, LOAD_LIBRARY_AS_DATAFILE);
  }
  // Read before the cleanup calls can change it. If the search failed, nothing was mapped and this
  // value is a leftover, which is why the search error takes precedence below.
  const DWORD map_error = mapped == nullptr ? GetLastError() : ERROR_SUCCESS;
  if (mapped != nullptr) FreeLibrary(mapped);
  // From here on the doctor's own context applies again. The search, the manifest query and the
  // mapping all had to come before this.
  DeactivateActCtx(0, cookie);
  ReleaseActCtx(context);

  if (search_error != ERROR_SUCCESS || mapped == nullptr) {
    library.error = search_error != ERROR_SUCCESS ? search_error : map_error;
    library.message = SystemMessage(library.error);
    return library;
  }
  library.found = true;
  library.path = found;
  library.version = FileVersion(library.path);
  CheckImage(program, &library);
  // Windows looks among the installed side-by-side assemblies before it
  // looks beside the program: with Stratowind installed, a private copy is
  // not the one loaded.
  for (const std::string& place : {folder, folder + "\\" + kAssemblyName}) {
    const std::string copy = place + "\\" + kLibraryName;
    // A private copy counts only with the assembly's manifest beside it; a lone DLL is passed
    // over. The program's folder is tried before the subfolder named after the assembly, and the
    // first match is kept.
    if (library.private_copy.empty() && FileExists(copy) && FileExists(place + "\\" + kAssemblyName + ".manifest")) {
      library.private_copy = copy;
    }
  }
  library.private_copy_used = !library.private_copy.empty() && SameText(library.private_copy, library.path);
  if (manifest.empty()) {
    library.how = "not through the assembly: the system's search path";
  } else if (SameText(FolderOf(manifest), folder) || SameText(FolderOf(manifest), folder + "\\" + kAssemblyName)) {
    library.how = std::string("private assembly ") + kAssemblyName + " beside the program (" + manifest + ")";
  } else {
    library.how = std::string("installed assembly ") + kAssemblyName + " (" + manifest +
                  "), which Windows looks for before a private copy beside the program";
  }
  return library;
}

}  // namespace doctor
