# Every parameterised case of the build's test programs is listed by name, so
# a failing row can be read from ctest's log rather than from its bytes.
add_test(NAME unit.case_names
  COMMAND ${CMAKE_COMMAND} -DBINARY_DIR=${PROJECT_BINARY_DIR}
    -P ${CMAKE_CURRENT_LIST_DIR}/fixtures/check_case_names.cmake)
set_tests_properties(unit.case_names PROPERTIES LABELS unit)
