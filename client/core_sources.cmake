# Sources of the portable client core, relative to this folder.
set(BW_CLIENT_CORE_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/bounded_text.cpp
  ${CMAKE_CURRENT_LIST_DIR}/framing.cpp
  ${CMAKE_CURRENT_LIST_DIR}/message_record.cpp
  ${CMAKE_CURRENT_LIST_DIR}/record_queue.cpp
  ${CMAKE_CURRENT_LIST_DIR}/wire.cpp
)
