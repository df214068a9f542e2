# Build conventions shared by the subsystem folders.
#
# In a subsystem folder:
#   lower-case file names (settings_file.cpp, pty_console.cpp) are plain C++ without Qt -> tarmek_<folder>
#   file names starting with an upper-case letter (Main.cpp, Options.cpp) are Qt forms  -> tarmek_<folder>_forms
#   <name>_test.cpp is a GoogleTest executable: a lower-case one links the core, an upper-case one the forms
#   main.cpp is a program entry and belongs to no library.

set(TARMEK_TESTDATA_DIR ${CMAKE_SOURCE_DIR}/testdata)

function(tarmek_split_sources dir out_core out_forms out_core_tests out_form_tests)
  file(GLOB _all CONFIGURE_DEPENDS RELATIVE ${dir} ${dir}/*.cpp)
  set(_core)
  set(_forms)
  set(_ct)
  set(_ft)
  foreach(f IN LISTS _all)
    if(f STREQUAL "main.cpp")
      continue()
    endif()
    string(SUBSTRING "${f}" 0 1 _first)
    string(TOUPPER "${_first}" _upper)
    string(TOLOWER "${_first}" _lower)
    set(_is_form FALSE)
    if(_first STREQUAL _upper AND NOT _first STREQUAL _lower)
      set(_is_form TRUE)
    endif()
    if(f MATCHES "_test\\.cpp$")
      if(_is_form)
        list(APPEND _ft ${dir}/${f})
      else()
        list(APPEND _ct ${dir}/${f})
      endif()
    elseif(_is_form)
      list(APPEND _forms ${dir}/${f})
    else()
      list(APPEND _core ${dir}/${f})
    endif()
  endforeach()
  set(${out_core} ${_core} PARENT_SCOPE)
  set(${out_forms} ${_forms} PARENT_SCOPE)
  set(${out_core_tests} ${_ct} PARENT_SCOPE)
  set(${out_form_tests} ${_ft} PARENT_SCOPE)
endfunction()

function(tarmek_add_test src)
  cmake_parse_arguments(T "" "" "LIBS" ${ARGN})
  get_filename_component(_name ${src} NAME_WE)
  add_executable(${_name} ${src})
  # Cups::Cups: the private scheduler of the printing tests uses libcups itself.
  target_link_libraries(${_name} PRIVATE ${T_LIBS} tarmek_testing GTest::gtest GTest::gtest_main GTest::gmock
                        Threads::Threads Cups::Cups)
  target_compile_definitions(${_name} PRIVATE
    TARMEK_TESTDATA_DIR="${TARMEK_TESTDATA_DIR}"
    TARMEK_BINARY_DIR="${CMAKE_BINARY_DIR}"
    TARMEK_SCORLAS_SIM="${CMAKE_BINARY_DIR}/tools/scorlas-sim/scorlas-sim")
  gtest_discover_tests(${_name}
    DISCOVERY_TIMEOUT 60
    PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen" TIMEOUT 600)
endfunction()

# tarmek_subsystem(<name> [DEPENDS <subsystem>...] [LIBS <extra libraries>...] [FORMS_LIBS <libraries>...])
#
# Makes tarmek_<name> of the folder's plain C++ files, over the core libraries of the subsystems it
# DEPENDS on, and, where the folder has forms, tarmek_<name>_forms over its own core, the forms of those
# subsystems that have forms, and Qt. A subsystem names only subsystems below it.
function(tarmek_subsystem name)
  cmake_parse_arguments(S "" "" "DEPENDS;LIBS;FORMS_LIBS" ${ARGN})
  tarmek_split_sources(${CMAKE_CURRENT_SOURCE_DIR} _core _forms _ct _ft)
  set(_lib tarmek_${name})
  set(_deps)
  set(_form_deps)
  foreach(d IN LISTS S_DEPENDS)
    if(NOT TARGET tarmek_${d})
      message(FATAL_ERROR "tarmek_${name} depends on ${d}, which is not below it")
    endif()
    list(APPEND _deps tarmek_${d})
    if(TARGET tarmek_${d}_forms)
      list(APPEND _form_deps tarmek_${d}_forms)
    endif()
  endforeach()
  if(_core)
    add_library(${_lib} STATIC ${_core})
    target_include_directories(${_lib} PUBLIC ${CMAKE_SOURCE_DIR})
    target_link_libraries(${_lib} PUBLIC ${_deps} ${S_LIBS})
  else()
    add_library(${_lib} INTERFACE)
    target_include_directories(${_lib} INTERFACE ${CMAKE_SOURCE_DIR})
    target_link_libraries(${_lib} INTERFACE ${_deps} ${S_LIBS})
  endif()
  if(_forms)
    add_library(${_lib}_forms STATIC ${_forms})
    set_target_properties(${_lib}_forms PROPERTIES AUTOMOC ON)
    target_include_directories(${_lib}_forms PUBLIC ${CMAKE_SOURCE_DIR})
    target_link_libraries(${_lib}_forms PUBLIC ${_lib} ${_form_deps} Qt6::Widgets ${S_FORMS_LIBS})
  endif()
  if(TARMEK_BUILD_TESTS)
    foreach(t IN LISTS _ct)
      tarmek_add_test(${t} LIBS ${_lib})
    endforeach()
    foreach(t IN LISTS _ft)
      tarmek_add_test(${t} LIBS ${_lib}_forms)
    endforeach()
  endif()
endfunction()
