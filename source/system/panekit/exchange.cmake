# The dialog value exchange (<panekit/exchange.h>): a library of its own under panekit, over the foundation
# library and the `ui` layer's dialog face, tested against the fake dialog face.
add_library(panekit_exchange STATIC ${CMAKE_CURRENT_LIST_DIR}/src/exchange.cpp)
target_include_directories(panekit_exchange PUBLIC ${CMAKE_CURRENT_LIST_DIR}/include)
target_link_libraries(panekit_exchange PUBLIC foundation krxui)
set_target_properties(panekit_exchange PROPERTIES POSITION_INDEPENDENT_CODE ON)

krx_add_test(panekit_exchange_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/exchange_test.cpp
  LIBS panekit_exchange krxui_testing)
