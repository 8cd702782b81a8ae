# krx_add_interfaces(TARGET FILES a.idl ...): generates the declarations, proxies, stubs and proxy table of
# each interface file at build time and compiles them into TARGET, which then links krxremoting. The
# headers (a.h for a.idl) are on TARGET's public include path; a program calls the generated
# <group>_register_interfaces() before its first call that passes those interfaces.
# With DECLARED_BY D, the files are those of the krx_add_idl target D, whose headers declare their
# interfaces and records; TARGET then links D. IMPORTS lists the files that the files import, whose own
# groups (linked to TARGET) carry what they define.
function(krx_add_interfaces target)
  cmake_parse_arguments(I "" "DECLARED_BY" "FILES;IMPORTS" ${ARGN})
  if(I_DECLARED_BY)
    get_target_property(prefix ${I_DECLARED_BY} KRX_IDL_PREFIX)
  endif()
  set(out_dir ${CMAKE_CURRENT_BINARY_DIR}/${target}_interfaces)
  get_target_property(type ${target} TYPE)
  file(MAKE_DIRECTORY ${out_dir})
  foreach(file IN LISTS I_FILES)
    get_filename_component(stem ${file} NAME_WE)
    get_filename_component(input ${file} ABSOLUTE)
    set(declarations)
    if(I_DECLARED_BY)
      set(declarations --declarations-in ${prefix}/${stem}.h)
    endif()
    add_custom_command(
      OUTPUT ${out_dir}/${stem}.h ${out_dir}/${stem}.cpp
      COMMAND krxidl ${declarations} ${input} ${out_dir}/${stem}.h ${out_dir}/${stem}.cpp
      DEPENDS krxidl ${input} ${I_IMPORTS}
      COMMENT "Generating the interfaces of ${stem}"
      VERBATIM)
    target_sources(${target} PRIVATE ${out_dir}/${stem}.cpp ${out_dir}/${stem}.h)
    # In a static library each generated file stays a member of its own, which a program links only when
    # it needs it: the files of two groups may both define the marshalling of a record they share.
    if(type STREQUAL "STATIC_LIBRARY")
      set_source_files_properties(${out_dir}/${stem}.cpp PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
    endif()
  endforeach()
  target_include_directories(${target} PUBLIC ${out_dir})
  if(I_DECLARED_BY)
    target_link_libraries(${target} PUBLIC ${I_DECLARED_BY})
  endif()
  if(NOT target STREQUAL "krxremoting")
    target_link_libraries(${target} PUBLIC krxremoting)
  endif()
endfunction()

# krx_add_idl(TARGET PREFIX DIR FILES a.idl ... [IMPORTS b.idl ...]): the header-only target TARGET with
# the declarations of each interface file (IIDs, interfaces with their doc comments, records), included as
# <DIR/a.h>. IMPORTS lists the files of other areas that the files import (whose targets TARGET links).
# What implements or calls the interfaces links TARGET; proxy libraries carry them with krx_add_interfaces.
# Test fakes include <DIR/testing/a_notimpl.h>: krx::testing::notimpl<I> for each interface of a.idl, whose
# every method answers E_NOTIMPL.
function(krx_add_idl target)
  cmake_parse_arguments(I "" "PREFIX" "FILES;IMPORTS" ${ARGN})
  set(include_dir ${CMAKE_CURRENT_BINARY_DIR}/${target}_include)
  set(out_dir ${include_dir}/${I_PREFIX})
  file(MAKE_DIRECTORY ${out_dir}/testing)
  set(headers)
  foreach(file IN LISTS I_FILES)
    get_filename_component(stem ${file} NAME_WE)
    get_filename_component(input ${file} ABSOLUTE)
    add_custom_command(
      OUTPUT ${out_dir}/${stem}.h ${out_dir}/testing/${stem}_notimpl.h
      COMMAND krxidl --declarations ${input} ${out_dir}/${stem}.h
      COMMAND krxidl --notimpl ${input} ${I_PREFIX}/${stem}.h ${out_dir}/testing/${stem}_notimpl.h
      DEPENDS krxidl ${input} ${I_IMPORTS}
      COMMENT "Generating the declarations of ${I_PREFIX}/${stem}.h"
      VERBATIM)
    list(APPEND headers ${out_dir}/${stem}.h ${out_dir}/testing/${stem}_notimpl.h)
  endforeach()
  add_library(${target} INTERFACE)
  set_target_properties(${target} PROPERTIES KRX_IDL_PREFIX ${I_PREFIX})
  target_include_directories(${target} INTERFACE ${include_dir})
  target_link_libraries(${target} INTERFACE krxcom krxsecurity)
  # The rows of class entries (source/modulekit).
  target_link_libraries(${target} INTERFACE modulekit_class_keys)
  # The dependants of an interface library wait for its dependencies.
  add_custom_target(${target}_generated DEPENDS ${headers})
  add_dependencies(${target} ${target}_generated)
endfunction()
