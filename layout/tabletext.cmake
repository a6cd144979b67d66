# Table grid, table text and result clean-up: Qt Core only, so the main window, the
# exports and the tests use them without widgets.
add_library(karvo_tabletext STATIC
  ${CMAKE_CURRENT_LIST_DIR}/TableGrid.cpp
  ${CMAKE_CURRENT_LIST_DIR}/TableText.cpp
  ${CMAKE_CURRENT_LIST_DIR}/TextCleanup.cpp
)
target_include_directories(karvo_tabletext PUBLIC ${CMAKE_SOURCE_DIR})
# The digit repair is the window's policy of the engine's look-alike rules.
target_link_libraries(karvo_tabletext PUBLIC Qt5::Core PRIVATE karvo_lookalikes)
