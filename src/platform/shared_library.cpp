#include "platform/shared_library.hpp"

#include <dlfcn.h>

namespace vornmcp {

std::expected<SharedLibrary, std::string> SharedLibrary::open(const char* file_name) {
  void* handle = ::dlopen(file_name, RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    const char* text = ::dlerror();
    return std::unexpected(text != nullptr ? std::string(text) : std::string(file_name) + " could not be loaded");
  }
  return SharedLibrary(handle, file_name);
}

void* SharedLibrary::find(const char* name) {
  void* address = ::dlsym(handle_, name);
  if (address == nullptr && error_.empty()) error_ = file_name_ + " has no function " + name;
  return address;
}

}  // namespace vornmcp
