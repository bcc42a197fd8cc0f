# Warning and sanitizer flags shared by every target of the project.
add_library(korvane_flags INTERFACE)
target_compile_options(korvane_flags INTERFACE -Wall -Wextra -Wpedantic)
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  target_compile_options(korvane_flags INTERFACE -Wshadow=local)
  # GCC 12's flow analysis at -O2 reports std::optional<std::string> members as possibly
  # uninitialised where they are not; the sanitizer build checks real uses.
  target_compile_options(korvane_flags INTERFACE -Wno-maybe-uninitialized)
  # GCC 12 at -O3 reports "literal" + std::string&& as an overlapping memcpy (its own inlined
  # std::string::insert); the copy cannot overlap. Release builds would otherwise fail -Werror.
  if(CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
    target_compile_options(korvane_flags INTERFACE -Wno-restrict)
  endif()
endif()
if(KORVANE_WERROR)
  target_compile_options(korvane_flags INTERFACE -Werror)
endif()
if(KORVANE_SANITIZE STREQUAL "thread")
  target_compile_options(korvane_flags INTERFACE -fsanitize=thread -fno-omit-frame-pointer)
  target_link_options(korvane_flags INTERFACE -fsanitize=thread)
elseif(KORVANE_SANITIZE)
  target_compile_options(korvane_flags INTERFACE -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  target_link_options(korvane_flags INTERFACE -fsanitize=address,undefined)
endif()
target_link_libraries(korvane_flags INTERFACE Threads::Threads)
