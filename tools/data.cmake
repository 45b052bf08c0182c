target_link_libraries(tp-cli PRIVATE tp_data)
