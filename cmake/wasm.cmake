# The libraries of the WebAssembly build, under the same project-wide names (zaza::…) that
# cmake/deps.cmake gives the native ones, so every folder's CMakeLists.txt works in both builds.
# They come from scripts/wasm-deps (Debian source packages built with emscripten, cached under
# $HOME/.cache/zaza); {fmt} and nlohmann/json are header-only and copied from Debian's headers.
#
# How the module gets no imports:
# - native wasm exceptions (-fwasm-exceptions) and wasm setjmp/longjmp (-sSUPPORT_LONGJMP=wasm):
#   both use wasm's own exception instructions, where emscripten's defaults call out to
#   JavaScript helpers;
# - -sSTANDALONE_WASM --no-entry -sFILESYSTEM=0: no JavaScript runtime, a reactor module whose
#   `_initialize` export runs the static constructors;
# - what the runtime still reaches outside (WASI calls for stdio, exit, clocks and environment;
#   emscripten's tempRet0 helpers that wasm setjmp uses; a stat call of ICU) is defined inside
#   the module by dadedi-zod/wasm/wasi_stubs.c, so the linker finds it there instead of
#   importing it. The link fails when any import is left, and the node tests check it too.
# cairo calls a few two-argument callbacks through a three-argument pointer type, which traps in
# WebAssembly; cmake/wasm/cairo-spline-callbacks.patch gives them wrappers of the right type
# (rather than -sEMULATE_FUNCTION_POINTER_CASTS, which makes every indirect call slower).
# pixman runs its SIMD paths natively and its plain C paths here; the node tests compare PNG
# bytes of both builds and they are equal.
# zaza::tbb, zaza::crypto, zaza::hunspell and zaza::gtk are not defined here: code that needs
# them stays out of the engine module.

set(ZAZA_WASM_DEPS "$ENV{HOME}/.cache/zaza/wasm-deps/current" CACHE PATH
  "the libraries built by scripts/wasm-deps")
if(NOT EXISTS "${ZAZA_WASM_DEPS}/.complete")
  message(FATAL_ERROR "no WebAssembly libraries at ${ZAZA_WASM_DEPS}: run scripts/wasm-deps")
endif()
get_filename_component(ZAZA_WASM_DEPS_REAL "${ZAZA_WASM_DEPS}" REALPATH)

# Same optimisation as the dependencies; no debug info in the module.
foreach(lang C CXX)
  set(CMAKE_${lang}_FLAGS_RELEASE "-O2 -DNDEBUG")
  set(CMAKE_${lang}_FLAGS_RELWITHDEBINFO "-O2 -DNDEBUG")
  set(CMAKE_${lang}_FLAGS_MINSIZEREL "-Os -DNDEBUG")
endforeach()
add_compile_options(-fwasm-exceptions -sSUPPORT_LONGJMP=wasm)
# std::string's members are otherwise taken from the toolchain's prebuilt libc++, whose copy of
# them inlines nothing (push_back is a chain of calls to one-line helpers, about a tenth of a
# layout); instantiated here they are compiled and inlined with the engine's own -O2.
add_compile_definitions(_LIBCPP_DISABLE_EXTERN_TEMPLATE)
add_link_options(-fwasm-exceptions -sSUPPORT_LONGJMP=wasm)

# Link options of the engine module (dadedi-zod/wasm). -O1 (after the -O2 above, so it wins at
# the link only) leaves out binaryen's whole-module -O2: the objects are optimised already, the
# pass cost about 80 s of CPU at every link and the layout ran no faster for it.
set(ZAZA_WASM_MODULE_LINK_OPTIONS
  -O1 -sSTANDALONE_WASM=1 --no-entry -sFILESYSTEM=0 -sALLOW_MEMORY_GROWTH=1
  -sINITIAL_MEMORY=16777216 -sERROR_ON_UNDEFINED_SYMBOLS=1)

set(_d "${ZAZA_WASM_DEPS_REAL}")
function(zaza_wasm_lib name)
  cmake_parse_arguments(L "" "" "LIBS;INCLUDES;DEFINES;DEPS" ${ARGN})
  add_library(${name} INTERFACE IMPORTED GLOBAL)
  set(libs "")
  foreach(l ${L_LIBS})
    if(NOT EXISTS "${_d}/lib/lib${l}.a")
      message(FATAL_ERROR "${_d}/lib/lib${l}.a is missing: run scripts/wasm-deps")
    endif()
    list(APPEND libs "${_d}/lib/lib${l}.a")
  endforeach()
  set_target_properties(${name} PROPERTIES
    INTERFACE_INCLUDE_DIRECTORIES "${L_INCLUDES}"
    INTERFACE_COMPILE_DEFINITIONS "${L_DEFINES}"
    INTERFACE_LINK_LIBRARIES "${libs};${L_DEPS}")
endfunction()

# Header-only libraries: only their own folders go on the include path, never all of
# /usr/include, so no host header leaks into the WebAssembly build.
set(_hdr "${CMAKE_BINARY_DIR}/wasm-include")
foreach(pair "fmt:/usr/include/fmt" "nlohmann:/usr/include/nlohmann")
  string(REPLACE ":" ";" pair "${pair}")
  list(GET pair 0 sub)
  list(GET pair 1 from)
  if(NOT EXISTS "${from}")
    message(FATAL_ERROR "${from} is missing: run scripts/setup")
  endif()
  file(COPY "${from}" DESTINATION "${_hdr}")
endforeach()

zaza_wasm_lib(zaza::zlib LIBS z INCLUDES "${_d}/include")
zaza_wasm_lib(zaza::fmt INCLUDES "${_hdr}" DEFINES FMT_HEADER_ONLY=1)
zaza_wasm_lib(zaza::json INCLUDES "${_hdr}")
zaza_wasm_lib(zaza::png LIBS png INCLUDES "${_d}/include" DEPS zaza::zlib)
zaza_wasm_lib(zaza::jpeg LIBS jpeg INCLUDES "${_d}/include")
zaza_wasm_lib(zaza::gif LIBS gif INCLUDES "${_d}/include")
zaza_wasm_lib(zaza::tiff LIBS tiff INCLUDES "${_d}/include" DEPS zaza::jpeg zaza::zlib)
zaza_wasm_lib(zaza::icu LIBS icuuc icudata INCLUDES "${_d}/include"
  DEFINES U_STATIC_IMPLEMENTATION UCONFIG_NO_LEGACY_CONVERSION=1 U_CHARSET_IS_UTF8=1
          U_ENABLE_DYLOAD=0 U_HAVE_STRTOD_L=0)
zaza_wasm_lib(zaza::harfbuzz LIBS harfbuzz INCLUDES "${_d}/include/harfbuzz")
zaza_wasm_lib(zaza::cairo LIBS cairo pixman-1 INCLUDES "${_d}/include/cairo;${_d}/include/pixman-1")
unset(_d)
unset(_hdr)
