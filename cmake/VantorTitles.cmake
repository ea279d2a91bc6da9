# Packing titles at build time (the demo and the end-to-end test titles).
#
# The Windows build packs with the host's own tools (swfgen and vantor-pack of the native
# build, which scripts/build-preset.sh builds first for win64): packing is the author's step
# and runs on any system.
#
#   vantor_pack_title(NAME name PROJECT dir/project.json OUTPUT file.exe
#                     [MOVIES a.json ...] [FILES other inputs ...])
#
# The project folder's files are copied into a staging folder beside the output, each movie
# description a.json becomes a.swf there, the projector and its movie control are copied in as
# the stub (their shipping copies, as authors get them), and vantor-pack builds the title.

set(VANTOR_HOST_TOOLS_DIR "${PROJECT_SOURCE_DIR}/build/native/tools" CACHE PATH
    "Folder of the native build's tools used to pack titles")

function(vantor_pack_title)
  cmake_parse_arguments(ARG "" "NAME;PROJECT;OUTPUT" "MOVIES;FILES" ${ARGN})
  get_filename_component(source_dir ${ARG_PROJECT} DIRECTORY)
  get_filename_component(project_name ${ARG_PROJECT} NAME)
  set(stage ${CMAKE_CURRENT_BINARY_DIR}/${ARG_NAME}.stage)
  set(swfgen ${VANTOR_HOST_TOOLS_DIR}/swfgen/swfgen)
  set(pack ${VANTOR_HOST_TOOLS_DIR}/vantor-pack/vantor-pack)
  set(commands COMMAND ${CMAKE_COMMAND} -E make_directory ${stage})
  set(inputs ${ARG_PROJECT})
  file(GLOB sources CONFIGURE_DEPENDS ${source_dir}/*.nvs ${source_dir}/*.json)
  list(APPEND inputs ${sources} ${ARG_FILES})
  foreach(file IN LISTS sources ARG_FILES)
    list(APPEND commands COMMAND ${CMAKE_COMMAND} -E copy_if_different ${file} ${stage}/)
  endforeach()
  foreach(movie IN LISTS ARG_MOVIES)
    get_filename_component(stem ${movie} NAME_WE)
    list(APPEND commands COMMAND ${swfgen} ${source_dir}/${movie} ${stage}/${stem}.swf)
  endforeach()
  add_custom_command(
    OUTPUT ${ARG_OUTPUT}
    ${commands}
    COMMAND ${CMAKE_COMMAND} -E copy_if_different ${VANTOR_SHIP_DIR}/vantor.exe ${stage}/vantor.exe
    COMMAND ${CMAKE_COMMAND} -E copy_if_different ${VANTOR_SHIP_DIR}/moviectl.dll ${stage}/moviectl.dll
    COMMAND ${pack} build ${stage}/${project_name} -o ${ARG_OUTPUT} --stub ${stage}/vantor.exe
    DEPENDS ${inputs} vantor moviectl_dll ${swfgen} ${pack}
    COMMENT "Packing title ${ARG_NAME}"
    VERBATIM)
  add_custom_target(title_${ARG_NAME} ALL DEPENDS ${ARG_OUTPUT})
endfunction()
