# The bridge test runs the activity's Java side in a JVM: compile the stand-in classes and
# link libjvm. Included from tests/client/CMakeLists.txt after the test programs exist.
find_package(Java COMPONENTS Development)
if(TARGET client_platform_tests AND JNI_FOUND AND Java_JAVAC_EXECUTABLE)
  set(java_src ${CMAKE_CURRENT_LIST_DIR}/java)
  set(java_out ${PROJECT_BINARY_DIR}/tests/client/platform/java-classes)
  file(GLOB_RECURSE java_sources CONFIGURE_DEPENDS ${java_src}/*.java)
  set(java_stamp ${java_out}/.built)
  add_custom_command(OUTPUT ${java_stamp}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${java_out}
    COMMAND ${Java_JAVAC_EXECUTABLE} --release 11 -encoding UTF-8 -d ${java_out} ${java_sources}
    COMMAND ${CMAKE_COMMAND} -E touch ${java_stamp}
    DEPENDS ${java_sources}
    COMMENT "Compiling the activity stand-in classes")
  add_custom_target(client_platform_java DEPENDS ${java_stamp})
  add_dependencies(client_platform_tests client_platform_java)
  target_link_libraries(client_platform_tests PRIVATE ${JAVA_JVM_LIBRARY})
  target_compile_definitions(client_platform_tests PRIVATE
    CARDHALL_JAVA_CLASSES="${java_out}" CARDHALL_HAVE_JVM=1)
endif()
