# krx_add_interfaces(TARGET FILES a.idl ...): generates the declarations, proxies, stubs and proxy table of
# each interface file at build time and compiles them into TARGET, which then links krxremoting. The
# headers (a.h for a.idl) are on TARGET's public include path; a program calls the generated
# <group>_register_interfaces() before its first call that passes those interfaces.
function(krx_add_interfaces target)
  cmake_parse_arguments(I "" "" "FILES" ${ARGN})
  set(out_dir ${CMAKE_CURRENT_BINARY_DIR}/${target}_interfaces)
  file(MAKE_DIRECTORY ${out_dir})
  foreach(file IN LISTS I_FILES)
    get_filename_component(stem ${file} NAME_WE)
    get_filename_component(input ${file} ABSOLUTE)
    add_custom_command(
      OUTPUT ${out_dir}/${stem}.h ${out_dir}/${stem}.cpp
      COMMAND krxidl ${input} ${out_dir}/${stem}.h ${out_dir}/${stem}.cpp
      DEPENDS krxidl ${input}
      COMMENT "Generating the interfaces of ${stem}"
      VERBATIM)
    target_sources(${target} PRIVATE ${out_dir}/${stem}.cpp ${out_dir}/${stem}.h)
  endforeach()
  target_include_directories(${target} PUBLIC ${out_dir})
  if(NOT target STREQUAL "krxremoting")
    target_link_libraries(${target} PUBLIC krxremoting)
  endif()
endfunction()
