# The libraries the program links, gathered into one interface target.
# Several Debian packages ship no usable pkg-config or CMake file, so those are
# looked up by header and library name.
find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)
set(OpenGL_GL_PREFERENCE GLVND)
find_package(OpenGL REQUIRED COMPONENTS OpenGL GLX)
find_package(GLEW REQUIRED)
find_package(X11 REQUIRED)
find_package(wxWidgets 3.2 REQUIRED COMPONENTS gl core base net)
pkg_check_modules(FFMPEG REQUIRED IMPORTED_TARGET libavformat libavcodec libavutil libswscale libswresample)
pkg_check_modules(PORTAUDIO REQUIRED IMPORTED_TARGET portaudio-2.0)
# The sound libraries PortAudio probes; linked directly to silence their own
# stderr messages (see the audio manager).
pkg_check_modules(SOUNDLIBS REQUIRED IMPORTED_TARGET alsa jack)
# The DMX USB Pro's FTDI chip, driven through our own D2XX layer; only the
# platform room uses it (linked there).
pkg_check_modules(FTDI REQUIRED IMPORTED_TARGET libftdi1)
# Hashes the settings password; only the dialogs room uses it (linked there).
pkg_check_modules(SODIUM REQUIRED IMPORTED_TARGET libsodium)

add_library(qel_deps INTERFACE)

function(qel_find_plain name header library)
  find_path(${name}_INCLUDE_DIR ${header} PATH_SUFFIXES ${ARGN})
  find_library(${name}_LIBRARY ${library})
  if(NOT ${name}_INCLUDE_DIR OR NOT ${name}_LIBRARY)
    message(FATAL_ERROR "${name} not found (header ${header}, library ${library}); run scripts/install-deps.sh")
  endif()
  target_include_directories(qel_deps INTERFACE ${${name}_INCLUDE_DIR})
  target_link_libraries(qel_deps INTERFACE ${${name}_LIBRARY})
endfunction()

qel_find_plain(TINYXML tinyxml.h tinyxml)
qel_find_plain(MUPARSER muParser.h muparser)
qel_find_plain(OSCPACK osc/OscTypes.h oscpack oscpack)
qel_find_plain(PORTMIDI portmidi.h portmidi)
qel_find_plain(FREEIMAGE FreeImage.h freeimage)
qel_find_plain(LIB3DS lib3ds/types.h 3ds)
qel_find_plain(SQUISH squish.h squish)
qel_find_plain(LZF lzf.h lzf liblzf)
qel_find_plain(SOUNDTOUCH soundtouch/SoundTouch.h SoundTouch)
find_package(ZLIB REQUIRED)
find_package(JPEG REQUIRED)

target_include_directories(qel_deps INTERFACE ${wxWidgets_INCLUDE_DIRS})
target_compile_definitions(qel_deps INTERFACE ${wxWidgets_DEFINITIONS} TIXML_USE_STL)
target_compile_options(qel_deps INTERFACE ${wxWidgets_CXX_FLAGS})
target_link_libraries(qel_deps INTERFACE
  ${wxWidgets_LIBRARIES}
  GLEW::GLEW OpenGL::OpenGL OpenGL::GLX OpenGL::GLU ${X11_LIBRARIES}
  PkgConfig::FFMPEG PkgConfig::PORTAUDIO PkgConfig::SOUNDLIBS ZLIB::ZLIB JPEG::JPEG
  Threads::Threads ${CMAKE_DL_LIBS})
