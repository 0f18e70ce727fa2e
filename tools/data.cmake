# Default game data: the generator runs before the game links and writes the archive "zzzz.vok" and
# the default track into the program's folder; the digest of the archive's first MiB is compiled
# into the game, and so is the digest of the seven fixed bike shapes in it. Only a changed
# generator (or font) makes the data again.
find_package(Freetype REQUIRED)
find_file(KESTRUN_DATA_FONT DejaVuSans-Bold.ttf
  PATHS /usr/share/fonts/truetype/dejavu NO_DEFAULT_PATH REQUIRED
  DOC "TrueType font the game's font sheets and HUD lettering are rasterised from (fonts-dejavu-core)")

file(GLOB KESTRUN_DATAGEN_SOURCES CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/tools/datagen/*.cpp)
add_library(kestrun_datagen STATIC ${KESTRUN_DATAGEN_SOURCES})
target_link_libraries(kestrun_datagen PUBLIC kestrun_lib Freetype::Freetype)
target_link_libraries(datagen PRIVATE kestrun_datagen)
# Optimised in every build type, so that even a debugging build makes its data in seconds.
target_compile_options(kestrun_datagen PRIVATE -O2)

set(KESTRUN_DATA_ARCHIVE ${PROJECT_BINARY_DIR}/zzzz.vok)
set(KESTRUN_DATA_TRACK ${PROJECT_BINARY_DIR}/hollow/terrain.hf)
set(KESTRUN_DATA_DIGEST ${PROJECT_BINARY_DIR}/kestrun_data_digest.cpp)
set(KESTRUN_SHAPES_DIGEST ${PROJECT_BINARY_DIR}/kestrun_shapes_digest.cpp)
# The bike collision shapes whose digest the game checks at start-up, in the order it reads them.
set(KESTRUN_FIXED_SHAPES generic_frame.shp generic_fork_upper.shp generic_fork_lower.shp
  generic_swingarm.shp front_wheel.shp rear_wheel.shp generic_rider.shp)

add_custom_command(OUTPUT ${KESTRUN_DATA_ARCHIVE} ${KESTRUN_DATA_TRACK}
  COMMAND datagen ${PROJECT_BINARY_DIR} ${KESTRUN_DATA_FONT}
  DEPENDS datagen ${KESTRUN_DATA_FONT}
  COMMENT "Making the game data (zzzz.vok and the default track)"
  VERBATIM)
add_custom_command(OUTPUT ${KESTRUN_DATA_DIGEST}
  COMMAND vokpack digest ${KESTRUN_DATA_ARCHIVE} ${KESTRUN_DATA_DIGEST}
  DEPENDS vokpack ${KESTRUN_DATA_ARCHIVE}
  COMMENT "Digesting the game data"
  VERBATIM)
add_custom_command(OUTPUT ${KESTRUN_SHAPES_DIGEST}
  COMMAND vokpack members ${KESTRUN_DATA_ARCHIVE} shell/main.h g_main_fixed_shapes_digest
    ${KESTRUN_SHAPES_DIGEST} ${KESTRUN_FIXED_SHAPES}
  DEPENDS vokpack ${KESTRUN_DATA_ARCHIVE}
  COMMENT "Digesting the fixed bike shapes"
  VERBATIM)
add_custom_target(kestrun_data DEPENDS ${KESTRUN_DATA_DIGEST} ${KESTRUN_SHAPES_DIGEST}
  ${KESTRUN_DATA_TRACK})

target_sources(kestrun PRIVATE ${KESTRUN_DATA_DIGEST} ${KESTRUN_SHAPES_DIGEST})
add_dependencies(kestrun kestrun_data)

# The tools' tests check the generated data against the same built-in digests, so they get the
# digest sources, the generator's library and its font once their program exists (it is made after
# this file).
function(kestrun_data_test_links)
  if(TARGET test_tools)
    target_sources(test_tools PRIVATE ${KESTRUN_DATA_DIGEST} ${KESTRUN_SHAPES_DIGEST})
    target_link_libraries(test_tools PRIVATE kestrun_datagen)
    target_compile_definitions(test_tools PRIVATE KESTRUN_DATA_FONT="${KESTRUN_DATA_FONT}")
    # The whole-program session test runs the game program of the build.
    add_dependencies(test_tools kestrun_data kestrun)
  endif()
  # The whole-game tests run the game program on its data.
  if(TARGET test_game)
    add_dependencies(test_game kestrun)
  endif()
endfunction()
cmake_language(DEFER CALL kestrun_data_test_links)
