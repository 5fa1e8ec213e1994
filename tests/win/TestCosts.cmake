# Read by CTest after the discovered tests of tests/win and tests/win/natives
# are defined. CTest starts the tests of highest cost first; in a build tree
# without the cost data of an earlier run, these long cases would otherwise
# start in number order and could end the run late. Costs are their measured
# seconds on two cores.
foreach(entry
    "JavaProbe.HangingRuntimeIsTerminatedAndNothingIsCached|61"
    "VistaFileChooser.ChoicesCheckBoxesAndFiltersComeBackOnlyWhenConfirmed|9"
    "MiscTerminate.PoliteModeClosesWindowsAndWaits|6"
    "Win32Services.InstalledServiceIsConfiguredStartedStoppedSlowlyAndRemoved|6")
  string(REPLACE "|" ";" entry "${entry}")
  list(GET entry 0 test)
  list(GET entry 1 cost)
  set_tests_properties(${test} PROPERTIES COST ${cost})
endforeach()
