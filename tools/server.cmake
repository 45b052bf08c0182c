target_link_libraries(tp-cli PRIVATE tp_server tp_production)
