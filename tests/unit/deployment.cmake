# A second deployment built inside a test: the core and deployment_test are
# configured again against another deployment file, which shows that no
# deployment value is written anywhere but in that file. Sanitized trees only,
# so the release run does not build it twice.
if(KELVOR_SANITIZE)
  add_test(NAME deployment.alternate_values
    COMMAND ${CMAKE_COMMAND}
      -DSOURCE_DIR=${PROJECT_SOURCE_DIR}
      -DBINARY_DIR=${PROJECT_BINARY_DIR}/alternate-deployment
      -DCONFIG_FILE=${CMAKE_CURRENT_SOURCE_DIR}/fixtures/alternate.conf
      -DGENERATOR=${CMAKE_GENERATOR}
      -P ${CMAKE_CURRENT_SOURCE_DIR}/fixtures/build_deployment.cmake)
  set_tests_properties(deployment.alternate_values PROPERTIES LABELS unit TIMEOUT 900)
endif()
