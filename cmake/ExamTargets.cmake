# exam_for_each_target(dir function): calls function(target folder) for every target of dir and
# the folders below it that compiles code (a library or a program); folder is the target's
# folder relative to the source folder. The settings every target gets at the end of the top
# level (cmake/ExamWarnings.cmake, cmake/ExamBuildTime.cmake) go through it.
function(exam_for_each_target dir fn)
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(sub ${subdirs})
    exam_for_each_target(${sub} ${fn})
  endforeach()
  file(RELATIVE_PATH rel ${CMAKE_SOURCE_DIR} ${dir})
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  foreach(t ${targets})
    get_target_property(type ${t} TYPE)
    if(type MATCHES "^(STATIC_LIBRARY|SHARED_LIBRARY|MODULE_LIBRARY|OBJECT_LIBRARY|EXECUTABLE)$")
      cmake_language(CALL ${fn} ${t} "${rel}")
    endif()
  endforeach()
endfunction()
