# One static library per folder: cv_<folder> from <folder>/*.cpp, and the
# folder's window code from <folder>/ui/*.cpp as cv_<folder>_ui.
set(CV_ALL_LIBS "" CACHE INTERNAL "")

function(cv_module name)
  cmake_parse_arguments(M "" "" "DEPS;UI_DEPS" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  file(GLOB hdrs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
  if(srcs)
    add_library(cv_${name} STATIC ${srcs} ${hdrs})
    target_include_directories(cv_${name} PUBLIC ${PROJECT_SOURCE_DIR})
    target_link_libraries(cv_${name} PUBLIC Qt6::Core Threads::Threads ${M_DEPS})
  else()
    add_library(cv_${name} INTERFACE)
    target_include_directories(cv_${name} INTERFACE ${PROJECT_SOURCE_DIR})
    target_link_libraries(cv_${name} INTERFACE Qt6::Core Threads::Threads ${M_DEPS})
  endif()
  set(CV_ALL_LIBS ${CV_ALL_LIBS} cv_${name} CACHE INTERNAL "")

  file(GLOB ui_srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/ui/*.cpp)
  file(GLOB ui_hdrs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/ui/*.h)
  if(ui_srcs)
    add_library(cv_${name}_ui STATIC ${ui_srcs} ${ui_hdrs})
    target_link_libraries(cv_${name}_ui PUBLIC cv_${name} Qt6::Widgets Qt6::PrintSupport ${M_UI_DEPS})
    set(CV_ALL_LIBS ${CV_ALL_LIBS} cv_${name}_ui CACHE INTERNAL "")
  endif()
endfunction()

# Test sources build without optimisation and with line tables only, still
# under the sanitizers: the code they test keeps the libraries' flags, and the
# tests compile in about a sixth of the time. They share two precompiled
# headers (tests/CMakeLists.txt); extra definitions of a program leave them
# valid.
function(cv_test_compile_setup exe host src)
  target_compile_options(${exe} PRIVATE ${CV_TEST_COMPILE_OPTIONS})
  # Only a test with a Q_OBJECT class of its own needs moc.
  file(STRINGS ${src} qobject REGEX "Q_OBJECT")
  if(NOT qobject)
    set_target_properties(${exe} PROPERTIES AUTOMOC OFF)
  endif()
  if(TARGET ${host})
    target_precompile_headers(${exe} REUSE_FROM ${host})
  endif()
endfunction()

# Each tests/<folder>/*.cpp is one test program linked with that folder's
# library; tests/<folder>/ui/*.cpp link the window library and QtTest.
function(cv_tests name)
  cmake_parse_arguments(T "" "" "DEPS" ${ARGN})
  file(GLOB tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  foreach(src ${tests})
    get_filename_component(base ${src} NAME_WE)
    set(exe test_${name}_${base})
    add_executable(${exe} ${src} $<TARGET_OBJECTS:cv_test_environment>)
    target_link_libraries(${exe} PRIVATE cv_${name} ${T_DEPS} GTest::gtest GTest::gmock GTest::gtest_main)
    cv_test_compile_setup(${exe} cv_test_pch_host ${src})
    gtest_discover_tests(${exe} DISCOVERY_TIMEOUT 60
      PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
  endforeach()
  file(GLOB ui_tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/ui/*.cpp)
  foreach(src ${ui_tests})
    get_filename_component(base ${src} NAME_WE)
    set(exe test_${name}_ui_${base})
    add_executable(${exe} ${src} $<TARGET_OBJECTS:cv_test_environment>)
    target_link_libraries(${exe} PRIVATE cv_${name}_ui ${T_DEPS} Qt6::Test GTest::gtest GTest::gmock)
    cv_test_compile_setup(${exe} cv_test_ui_pch_host ${src})
    add_test(NAME ${exe} COMMAND ${exe})
    set_tests_properties(${exe} PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
  endforeach()
endfunction()
