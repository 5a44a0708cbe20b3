# `cmake --install`: the programs together in <prefix>/lib/tarvo, so that each
# finds its helpers beside itself (shareTool its platform commands and the
# daemon it installs), with the clients linked into <prefix>/bin. The daemon
# is copied elsewhere when it is installed as a service, so the programs find
# the logging library beside themselves or by its absolute installed path.
set(TARVO_INSTALL_DIR "lib/tarvo")
set(_tarvo_installed_programs shareTool TarvoLibraryServer platformCommand tarvo-admin tarvo-player)
if(TARGET serverInstaller)
  list(APPEND _tarvo_installed_programs serverInstaller tarvo-controller)
endif()
set_target_properties(${_tarvo_installed_programs} TarvoLogging PROPERTIES
  INSTALL_RPATH "$ORIGIN;${CMAKE_INSTALL_PREFIX}/${TARVO_INSTALL_DIR}")
install(TARGETS ${_tarvo_installed_programs} TarvoLogging
  RUNTIME DESTINATION "${TARVO_INSTALL_DIR}"
  LIBRARY DESTINATION "${TARVO_INSTALL_DIR}")
install(DIRECTORY "${CMAKE_RUNTIME_OUTPUT_DIRECTORY}/Resources" DESTINATION "${TARVO_INSTALL_DIR}")

get_directory_property(_tarvo_command_names DIRECTORY platform/commands
                       DEFINITION TARVO_PLATFORM_COMMAND_NAMES)
install(CODE "
  set(programs \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${TARVO_INSTALL_DIR}\")
  foreach(name ${_tarvo_command_names})
    file(CREATE_LINK platformCommand \"\${programs}/\${name}\" SYMBOLIC)
  endforeach()
  file(MAKE_DIRECTORY \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/bin\")
  foreach(client tarvo-admin tarvo-player)
    file(CREATE_LINK \"../${TARVO_INSTALL_DIR}/\${client}\"
         \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/bin/\${client}\" SYMBOLIC)
  endforeach()
")
