target_link_libraries(tp-cli PRIVATE tp_scale tp_format)
