# The dialog value exchange (<panekit/exchange.h>): a library of its own under panekit, over the foundation
# library and the `ui` layer's dialog face, tested against the fake dialog face.
krx_add_service_library(panekit_exchange SOURCES ${CMAKE_CURRENT_LIST_DIR}/src/exchange.cpp LIBS foundation krxui)
target_include_directories(panekit_exchange PUBLIC ${CMAKE_CURRENT_LIST_DIR}/include)

krx_add_test(panekit_exchange_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/exchange_test.cpp
  LIBS panekit_exchange krxui_testing)
