# The Windows build: Tessaly.exe from the same core, with src/platform/win32/ in place of the simulated
# desk and without the simulated-only folders. Static, so that nothing but Windows' own DLLs is needed.
#
# TESSALY_WINDOWS_DEPS: the install folders of the cross-built libraries (scripts/windows-deps.sh).
# TESSALY_EMBED_PAGES: the host's embed_pages program, which compresses the stored pages at build time.
# TESSALY_MAKE_ICON: the host's make_icon program, which makes the program's icon from the logo.
set(TESSALY_WINDOWS_DEPS "" CACHE STRING "Folders of the cross-built libraries, separated by ;")
set(TESSALY_EMBED_PAGES "" CACHE FILEPATH "The host's embed_pages program")
set(TESSALY_MAKE_ICON "" CACHE FILEPATH "The host's make_icon program")
if(NOT TESSALY_EMBED_PAGES OR NOT TESSALY_MAKE_ICON OR NOT TESSALY_WINDOWS_DEPS)
  message(FATAL_ERROR "The Windows build is made by scripts/build.sh windows, which provides "
                      "TESSALY_WINDOWS_DEPS, TESSALY_EMBED_PAGES and TESSALY_MAKE_ICON.")
endif()

# Header-only libraries of the host (fmt, Boost.Asio/Beast): only their own folders are put on the
# include path, never the host's /usr/include with its C library.
set(host_headers ${CMAKE_BINARY_DIR}/host-headers)
file(MAKE_DIRECTORY ${host_headers})
foreach(dir fmt boost)
  if(NOT EXISTS ${host_headers}/${dir})
    file(CREATE_LINK /usr/include/${dir} ${host_headers}/${dir} SYMBOLIC)
  endif()
endforeach()

# One imported static library of the cross-built ones, by file name.
function(tessaly_windows_library target file)
  find_library(${target}_path NAMES ${file} PATHS ${TESSALY_WINDOWS_DEPS} PATH_SUFFIXES lib
               NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH REQUIRED)
  add_library(${target} STATIC IMPORTED)
  set_target_properties(${target} PROPERTIES IMPORTED_LOCATION ${${target}_path})
endfunction()
tessaly_windows_library(win_re2 libre2.a)
tessaly_windows_library(win_brotlidec libbrotlidec-static.a)
tessaly_windows_library(win_brotlicommon libbrotlicommon-static.a)
tessaly_windows_library(win_png libpng16.a)
tessaly_windows_library(win_jpeg libjpeg.a)
tessaly_windows_library(win_webp libwebpdecoder.a)
tessaly_windows_library(win_curl libcurl.a)
tessaly_windows_library(win_qrcodegen libqrcodegencpp.a)
set(deps_includes "")
foreach(prefix ${TESSALY_WINDOWS_DEPS})
  list(APPEND deps_includes ${prefix}/include)
endforeach()

# The same two layers as the Linux build (so that sources are batched alike): the core, then everything
# else but the simulated-only folders and the build-time helpers, then the program.
file(GLOB_RECURSE WINDOWS_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src/*.cpp)
list(FILTER WINDOWS_SOURCES EXCLUDE REGEX "/sim/")
list(FILTER WINDOWS_SOURCES EXCLUDE REGEX "/src/main\\.cpp$")
# Linked into each program itself: it holds nothing that a library member would be pulled in for.
set(THREAD_EXIT_ORDER_SOURCE ${CMAKE_SOURCE_DIR}/src/platform/win32/thread_exit_order.cpp)
list(REMOVE_ITEM WINDOWS_SOURCES ${THREAD_EXIT_ORDER_SOURCE})
# The scripts' policy hashes are made at build time by embed_pages, on the host.
list(FILTER WINDOWS_SOURCES EXCLUDE REGEX "/src/shell/script_hash\\.cpp$")
list(REMOVE_ITEM WINDOWS_SOURCES ${CORVANE_CORE_SOURCES})

set(STORED_PAGES_SOURCE ${CMAKE_BINARY_DIR}/generated/stored_pages_data.cpp)
file(GLOB_RECURSE PAGE_FILES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/pages/*)
add_custom_command(OUTPUT ${STORED_PAGES_SOURCE}
  COMMAND ${TESSALY_EMBED_PAGES} ${CMAKE_SOURCE_DIR}/pages ${STORED_PAGES_SOURCE}
  DEPENDS ${TESSALY_EMBED_PAGES} ${PAGE_FILES}
  COMMENT "Embedding the stored pages" VERBATIM)

add_library(corvane_core STATIC ${CORVANE_CORE_SOURCES})
add_library(corvane_lib STATIC ${WINDOWS_SOURCES} ${STORED_PAGES_SOURCE})
# The program's resources: its manifest, its icon made from the logo by the host's make_icon (made
# again only when the logo or the tool changes), and its version information from the project's version.
enable_language(RC)
set(PROGRAM_RESOURCES ${CMAKE_SOURCE_DIR}/src/shell/win32/program.rc)
set(PROGRAM_ICON ${CMAKE_BINARY_DIR}/generated/tessaly.ico)
set(PROGRAM_LOGO ${CMAKE_SOURCE_DIR}/pages/assets/logo.png)
add_custom_command(OUTPUT ${PROGRAM_ICON}
  COMMAND ${TESSALY_MAKE_ICON} ${PROGRAM_LOGO} ${PROGRAM_ICON}
  DEPENDS ${TESSALY_MAKE_ICON} ${PROGRAM_LOGO}
  COMMENT "Making the program's icon from the logo" VERBATIM)
file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/generated/program_version.h @ONLY CONTENT [=[
#define TESSALY_VERSION_NUMBERS @PROJECT_VERSION_MAJOR@,@PROJECT_VERSION_MINOR@,@PROJECT_VERSION_PATCH@,0
#define TESSALY_VERSION_TEXT "@PROJECT_VERSION@"
]=])
set_source_files_properties(${PROGRAM_RESOURCES} PROPERTIES
  INCLUDE_DIRECTORIES ${CMAKE_BINARY_DIR}/generated
  OBJECT_DEPENDS "${PROGRAM_ICON};${CMAKE_BINARY_DIR}/generated/program_version.h;${CMAKE_SOURCE_DIR}/src/shell/win32/program.manifest")
add_executable(tessaly WIN32 ${CMAKE_SOURCE_DIR}/src/main.cpp ${PROGRAM_RESOURCES} ${THREAD_EXIT_ORDER_SOURCE})
set_target_properties(tessaly PROPERTIES OUTPUT_NAME Tessaly)
target_link_libraries(corvane_lib PUBLIC corvane_core)
target_link_libraries(tessaly PRIVATE corvane_lib)

target_include_directories(corvane_core PUBLIC ${CMAKE_SOURCE_DIR}/src)
target_include_directories(corvane_core SYSTEM PUBLIC ${host_headers} ${deps_includes})
target_compile_definitions(corvane_core PUBLIC
  TESSALY_VERSION="${PROJECT_VERSION}"
  # Windows 10 is the oldest system the program runs on.
  _WIN32_WINNT=0x0A00 WINVER=0x0A00 NTDDI_VERSION=0x0A000000 UNICODE _UNICODE NOMINMAX WIN32_LEAN_AND_MEAN
  FMT_HEADER_ONLY CURL_STATICLIB BOOST_ASIO_NO_DEPRECATED)
# No debug information: the program is not debugged from this build, and without it the build is cheaper.
# g++ warns of maybe-uninitialized values in std::optional where there are none, and of types of
# an anonymous namespace in members where a batch puts a header after a source; the clang builds check
# both for real.
target_compile_options(corvane_core PUBLIC -g0 -Wno-maybe-uninitialized -Wno-subobject-linkage)
# wmain takes the command line as UTF-16; static C and C++ runtimes and winpthreads; no symbols. The
# loader may put the image at any address, 64-bit ones included (ASLR), and runs no data as code (DEP);
# the base relocations that moving the image takes are kept. These are ld's defaults since 2.36, named
# here so that no other linker drops them (tests/windows/resources_test.js reads them from the header).
target_link_options(tessaly PRIVATE -municode -static -s
  -Wl,--dynamicbase,--high-entropy-va,--nxcompat,--enable-reloc-section)
target_link_libraries(corvane_core PUBLIC
  win_re2 win_curl win_png win_jpeg /usr/x86_64-w64-mingw32/lib/libz.a win_webp win_brotlidec win_brotlicommon
  win_qrcodegen
  ws2_32 mswsock iphlpapi bcrypt crypt32 secur32 advapi32 shell32 ole32 shlwapi user32 gdi32 credui
  normaliz wldap32 ntdll version wtsapi32 uxtheme dwmapi dxva2 wintrust oleaut32 winhttp)
tessaly_precompile_common(corvane_core)
tessaly_precompile_common(corvane_lib)
set_target_properties(corvane_core corvane_lib PROPERTIES UNITY_BUILD ${TESSALY_UNITY} UNITY_BUILD_BATCH_SIZE 8)
set_source_files_properties(${STORED_PAGES_SOURCE} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
# The Windows headers' macros (GetMessage, CreateWindow, ERROR, ...) must not reach the sources batched
# after a file of the Windows side: those files compile alone.
file(GLOB_RECURSE WIN32_SIDE_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src/*/win32/*.cpp)
set_source_files_properties(${WIN32_SIDE_SOURCES} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)

# The smoke suite's helpers: one quits the program through its tray menu as a user would, the other
# opens windows of several kinds, moves them, presses keys and reports what the desk shows.
add_executable(tray_quit ${CMAKE_SOURCE_DIR}/tests/windows/tray_quit.cpp)
target_link_options(tray_quit PRIVATE -static -s)
target_link_libraries(tray_quit PRIVATE user32)
# Whether thread-local objects outlive their storage in a program linked as Tessaly.exe is.
add_executable(thread_locals ${CMAKE_SOURCE_DIR}/tests/windows/thread_locals.cpp ${THREAD_EXIT_ORDER_SOURCE})
target_link_options(thread_locals PRIVATE -static -s)
# Whether a stop callback's destructor waits for the callback another thread runs (it must not).
add_executable(stop_callbacks ${CMAKE_SOURCE_DIR}/tests/windows/stop_callbacks.cpp
               ${CMAKE_SOURCE_DIR}/src/platform/win32/stop_callback.cpp ${THREAD_EXIT_ORDER_SOURCE})
target_include_directories(stop_callbacks PRIVATE ${CMAKE_SOURCE_DIR}/src)
# As for the core: g++ 12 takes a std::stop_source inside <stop_token> for uninitialised.
target_compile_options(stop_callbacks PRIVATE -Wno-maybe-uninitialized)
target_link_options(stop_callbacks PRIVATE -static -s)
add_executable(desk_helper ${CMAKE_SOURCE_DIR}/tests/windows/desk_helper.cpp)
target_link_options(desk_helper PRIVATE -static -s)
target_link_libraries(desk_helper PRIVATE user32 gdi32 shell32)
# What Windows reads of Tessaly.exe (its version information, icon group and manifest) and what the
# screen shows of its icon in the notification area.
add_executable(program_resources ${CMAKE_SOURCE_DIR}/tests/windows/program_resources.cpp)
target_link_options(program_resources PRIVATE -municode -static -s)
target_link_libraries(program_resources PRIVATE version user32 gdi32)

# The smoke suite's stand-in for the WebView2 runtime's DLL (Wine has no runtime), named as the runtime
# names it; the suite puts it where the runtime's registry record says.
add_library(fake_webview_runtime SHARED ${CMAKE_SOURCE_DIR}/tests/windows/fake_webview_runtime.cpp)
set_target_properties(fake_webview_runtime PROPERTIES PREFIX "" OUTPUT_NAME EmbeddedBrowserWebView)
target_link_options(fake_webview_runtime PRIVATE -static -s)
target_link_libraries(fake_webview_runtime PRIVATE ole32 user32)
