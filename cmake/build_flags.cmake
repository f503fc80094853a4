# Hardening and reproducibility flags, included by CMakeLists.txt after the
# warning and sanitizer options.
#
# Hardening: the flags Debian builds its packages with (dpkg-buildflags):
# stack protector, fortified libc calls, a position-independent executable and
# a read-only GOT bound at start-up. The sanitizer and fuzz builds bring their
# own instrumentation and leave these out; _FORTIFY_SOURCE needs the optimiser
# and warns without it, so it comes only with the optimised configurations.
option(VELNOR_HARDEN "Build with the hardening flags of Debian packages" ON)

# 64-bit file offsets everywhere: on 32-bit Linux (armhf, i386) open, lseek and
# fstat are then the calls that take files over 2 GiB. Harmless on 64-bit
# systems, where they are already.
if(NOT WIN32)
  add_compile_definitions(_FILE_OFFSET_BITS=64)
endif()
set(optimised "$<CONFIG:Release,RelWithDebInfo,MinSizeRel>")

if(VELNOR_HARDEN AND NOT VELNOR_SANITIZE AND NOT VELNOR_FUZZ
   AND CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
  add_compile_options(-fstack-protector-strong
    "$<${optimised}:-U_FORTIFY_SOURCE;-D_FORTIFY_SOURCE=2>")
  # MinGW takes the stack protector's guard and the checked libc calls from
  # libssp, which the compiler driver links in when it sees the flag.
  add_link_options(-fstack-protector-strong)
  if(NOT WIN32)
    include(CheckPIESupported)
    check_pie_supported(LANGUAGES CXX)
    set(CMAKE_POSITION_INDEPENDENT_CODE ON)
    add_link_options(-Wl,-z,relro,-z,now)
    # Newer dpkg-buildflags (Debian 13) add stack clash protection and branch
    # protection (x86 CET, Arm BTI/PAC) where the compiler has them. A CET
    # marking also needs C start files built with it, which Debian 12 lacks.
    set(flags -fstack-clash-protection)
    if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64|amd64|i.86)$")
      list(APPEND flags -fcf-protection=full)
    elseif(CMAKE_SYSTEM_PROCESSOR MATCHES "^(aarch64|arm64)$")
      list(APPEND flags -mbranch-protection=standard)
    endif()
    include(CheckCXXCompilerFlag)
    foreach(flag ${flags})
      string(MAKE_C_IDENTIFIER "VELNOR_HAS${flag}" have)
      check_cxx_compiler_flag(${flag} ${have})
      if(${have})
        add_compile_options(${flag})
      endif()
    endforeach()
  endif()
endif()

# Reproducibility: no source or build folder in the outputs, so two builds of
# one commit in different folders give the same bytes. File names in debug
# information and in __FILE__ are written relative to the source tree, the
# compiler's working folder (the build folder) as ".". Of several matching
# maps the compiler applies the last, so the build folder's comes last for
# a build folder inside the source tree. Only the optimised configurations,
# which are the ones packaged: a Debug build keeps full paths for debuggers.
if(CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
  add_compile_options(
    "$<${optimised}:-fdebug-prefix-map=${PROJECT_SOURCE_DIR}=.>"
    "$<${optimised}:-fdebug-prefix-map=${PROJECT_BINARY_DIR}=.>"
    "$<${optimised}:-fmacro-prefix-map=${PROJECT_SOURCE_DIR}=.>"
    "$<${optimised}:-fmacro-prefix-map=${PROJECT_BINARY_DIR}=.>")
endif()
# The MinGW linker stamps the link time into the PE header unless told not to.
if(MINGW)
  add_link_options(-Wl,--no-insert-timestamp)
endif()
