# Layout analysis: reading order, lines and paragraphs over block lists. Plain C++ with no
# Qt and nothing linked from the engine (only its block type header).
add_library(karvo_layout STATIC
  ${CMAKE_CURRENT_LIST_DIR}/FineSort.cpp
  ${CMAKE_CURRENT_LIST_DIR}/GapTree.cpp
  ${CMAKE_CURRENT_LIST_DIR}/JoinRule.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Layout.cpp
  ${CMAKE_CURRENT_LIST_DIR}/LayoutLog.cpp
  ${CMAKE_CURRENT_LIST_DIR}/LayoutStrategies.cpp
  ${CMAKE_CURRENT_LIST_DIR}/LinePreprocess.cpp
  ${CMAKE_CURRENT_LIST_DIR}/MultiColumn.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ParagraphParse.cpp
  ${CMAKE_CURRENT_LIST_DIR}/SingleColumn.cpp
  ${CMAKE_CURRENT_LIST_DIR}/SinglePara.cpp
  ${CMAKE_CURRENT_LIST_DIR}/StrategyOutput.cpp
  ${CMAKE_CURRENT_LIST_DIR}/TableGaps.cpp
)
target_include_directories(karvo_layout PUBLIC ${CMAKE_SOURCE_DIR})
