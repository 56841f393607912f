# The wheels install the program into the environment's scripts folder (bin/ or Scripts\), so
# that a virtual environment's root is the program's installation root: the parent of the folder
# that holds it. scikit-build-core names that folder SKBUILD_SCRIPTS_DIR; a plain
# `cmake --install` puts the program under bin/ of its prefix, the same shape.
if(TARGET tresk-python-dependencies)
  if(DEFINED SKBUILD_SCRIPTS_DIR)
    set(TRESK_SCRIPTS_DIR ${SKBUILD_SCRIPTS_DIR})
  else()
    set(TRESK_SCRIPTS_DIR bin)
  endif()
  install(TARGETS tresk-python-dependencies RUNTIME DESTINATION ${TRESK_SCRIPTS_DIR})
  if(TRESK_PORTABLE AND NOT CMAKE_CROSSCOMPILING)
    # glibc stays shared (manylinux allows it); the C++ runtime goes into the program.
    target_link_options(tresk-python-dependencies PRIVATE -static-libstdc++ -static-libgcc)
  endif()
endif()
if(SKBUILD AND NOT TARGET tresk-python-dependencies)
  message(FATAL_ERROR "A wheel is built without the program: no target tresk-python-dependencies")
endif()
