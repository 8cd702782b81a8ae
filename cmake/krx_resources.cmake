# krx_add_resources(TARGET FILES script.krc...): compiles each resource script with krxrc into the target,
# whose tables LoadStringW, LoadImageW, LoadMenuW and DialogBoxParamW then find by the module's handle.
# The ids a script defines come as "<script>_resource_ids.h" for the target's code. The icons a script
# names are dependencies of the build.
function(krx_add_resources target)
  cmake_parse_arguments(R "" "" "FILES" ${ARGN})
  set(out_dir ${CMAKE_CURRENT_BINARY_DIR}/krxrc/${target})
  file(MAKE_DIRECTORY ${out_dir})
  foreach(script IN LISTS R_FILES)
    get_filename_component(input ${script} ABSOLUTE)
    get_filename_component(stem ${script} NAME_WE)
    add_custom_command(
      OUTPUT ${out_dir}/${stem}_resources.cpp ${out_dir}/${stem}_resource_ids.h
      COMMAND krxrc ${input} ${out_dir}/${stem}_resources.cpp ${out_dir}/${stem}_resource_ids.h
              ${out_dir}/${stem}_resources.d
      # The script itself as a dependency too: for a script without icons the rule has none, CMake's copy
      # of the file for Ninja is then empty, and Ninja takes an empty file for a missing one and ran the
      # command again on every build, with everything compiled from its output.
      COMMAND ${CMAKE_COMMAND} -DDEPFILE=${out_dir}/${stem}_resources.d -DOUTPUT=${out_dir}/${stem}_resources.cpp
              -DINPUT=${input} -P ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/krx_resources_depfile.cmake
      DEPENDS krxrc ${input}
      DEPFILE ${out_dir}/${stem}_resources.d
      COMMENT "Compiling the resources of ${stem}.krc"
      VERBATIM)
    target_sources(${target} PRIVATE ${out_dir}/${stem}_resources.cpp ${out_dir}/${stem}_resource_ids.h)
  endforeach()
  target_include_directories(${target} PRIVATE ${out_dir})
  target_link_libraries(${target} PRIVATE krxui)
endfunction()
