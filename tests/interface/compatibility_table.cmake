# The compatibility check and the frozen-version check, run as the build runs them
# (cmake -P cmake/InterfaceCheck.cmake), over a table of definition pairs with their verdicts.
#   cmake -DCHECK_SCRIPT=cmake/InterfaceCheck.cmake -DWORK_DIR=<scratch dir> -P compatibility_table.cmake
cmake_minimum_required(VERSION 3.25)

set(base "# a small definition with one of everything
package vendor.example.skew
version 1
enum Kind int32
record Inner int32:a
record Outer int32:first String:second Inner:inner
record Spare bool:flag
interface ICallback
1 oneway notify void Kind Outer
interface IService
1 oneway send void int32 byte[]
2 twoway ask String String
3 twoway register void ICallback
")

set(failures "")
set(count 0)

# Applies FROM TO replacement pairs to `text`; a TO of "<none>" deletes.
function(edited text out)
  set(pairs ${ARGN})
  list(LENGTH pairs length)
  set(i 0)
  while(i LESS length)
    math(EXPR j "${i} + 1")
    list(GET pairs ${i} from)
    list(GET pairs ${j} to)
    if(to STREQUAL "<none>")
      set(to "")
    endif()
    string(FIND "${text}" "${from}" at)
    if(at EQUAL -1)
      message(FATAL_ERROR "table error: `${from}` is not in the definition")
    endif()
    string(REPLACE "${from}" "${to}" text "${text}")
    math(EXPR i "${i} + 2")
  endwhile()
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

# expect(<name> <verdict> <output> <exit code>): verdict "compatible" or text the refusal holds.
function(expect name verdict output code)
  string(REGEX REPLACE "[ \t\r\n]+" " " flat "${output}")
  if(verdict STREQUAL "compatible")
    set(ok FALSE)
    if(code EQUAL 0)
      set(ok TRUE)
    endif()
  else()
    string(FIND "${flat}" "${verdict}" at)
    set(ok FALSE)
    if(NOT code EQUAL 0 AND at GREATER_EQUAL 0)
      set(ok TRUE)
    endif()
  endif()
  math(EXPR n "${count} + 1")
  set(count ${n} PARENT_SCOPE)
  if(NOT ok)
    list(APPEND failures "${name}: expected `${verdict}`, got exit ${code}: ${flat}")
    set(failures "${failures}" PARENT_SCOPE)
  endif()
endfunction()

# pair(<name> <verdict> <FROM> <TO> ...): the base (version 1) against an edited version 2.
function(pair name verdict)
  set(dir "${WORK_DIR}/${name}")
  file(MAKE_DIRECTORY "${dir}")
  edited("${base}" newer "version 1" "version 2" ${ARGN})
  file(WRITE "${dir}/old.def" "${base}")
  file(WRITE "${dir}/new.def" "${newer}")
  execute_process(COMMAND ${CMAKE_COMMAND} -DOLD=${dir}/old.def -DNEW=${dir}/new.def
                          -P ${CHECK_SCRIPT}
                  RESULT_VARIABLE code OUTPUT_VARIABLE out ERROR_VARIABLE out)
  expect("${name}" "${verdict}" "${out}" "${code}")
  set(count ${count} PARENT_SCOPE)
  set(failures "${failures}" PARENT_SCOPE)
endfunction()

# What older peers can ignore.
pair(unchanged compatible)
pair(comments_and_spacing compatible "1 oneway send void int32 byte[]"
     "1   oneway send  void int32   byte[]   # BD data")
pair(method_appended compatible "3 twoway register void ICallback"
     "3 twoway register void ICallback\n4 twoway count int32")
pair(callback_method_appended compatible "1 oneway notify void Kind Outer"
     "1 oneway notify void Kind Outer\n2 oneway ping void")
pair(field_appended compatible "Inner:inner" "Inner:inner String:third")
pair(record_enum_interface_added compatible "record Spare bool:flag"
     "record Spare bool:flag\nrecord Extra int32:x\nenum Mode int32\ninterface INew\n1 oneway go void")

# What breaks them.
pair(method_removed "interface IService: method register (code 3) removed or renamed, nothing is there now"
     "3 twoway register void ICallback\n" "<none>")
pair(method_renamed "interface IService: method ask (code 2) removed or renamed, question is there now"
     "2 twoway ask" "2 twoway question")
pair(method_inserted "interface IService: method insertMe inserted at code 2, before ask: codes are positions"
     "2 twoway ask String String\n3 twoway register void ICallback"
     "2 oneway insertMe void\n3 twoway ask String String\n4 twoway register void ICallback")
pair(methods_swapped "interface IService: method send moved from code 1 to 2"
     "1 oneway send void int32 byte[]\n2 twoway ask String String"
     "1 twoway ask String String\n2 oneway send void int32 byte[]")
pair(oneway_to_twoway "method send (code 1) changed from oneway to twoway" "1 oneway send" "1 twoway send")
pair(twoway_to_oneway "method register (code 3) changed from twoway to oneway"
     "3 twoway register" "3 oneway register")
pair(parameter_retyped "method ask (code 2): parameter types changed from (String) to (int32)"
     "ask String String" "ask String int32")
pair(parameter_added "method send (code 1): parameter types changed from (int32, byte[]) to (int32, byte[], int32)"
     "send void int32 byte[]" "send void int32 byte[] int32")
pair(result_retyped "method ask (code 2): result type changed from String to int32"
     "ask String String" "ask int32 String")
pair(callback_parameter_retyped "interface ICallback: method notify (code 1): parameter types changed from (Kind, Outer) to (int32, Outer)"
     "notify void Kind Outer" "notify void int32 Outer")
pair(field_removed "record Outer: field String:second (position 2) removed or renamed, Inner:inner is there now"
     "String:second " "<none>")
pair(last_field_removed "record Outer: field Inner:inner (position 3) removed"
     " Inner:inner" "<none>")
pair(fields_reordered "record Outer: field first moved from position 1 to 2"
     "int32:first String:second" "String:second int32:first")
pair(field_retyped "record Outer: field first retyped from int32 to double"
     "int32:first" "double:first")
pair(field_inserted "record Outer: field second moved from position 2 to 3"
     "String:second" "int32:extra String:second")
pair(enum_backing_changed "enum Kind: backing type changed from int32 to int64"
     "enum Kind int32" "enum Kind int64")
pair(record_removed "record Spare removed" "record Spare bool:flag\n" "<none>")
pair(interface_removed "interface ICallback removed"
     "interface ICallback\n1 oneway notify void Kind Outer\n" "<none>"
     "register void ICallback" "register void int32")
pair(package_renamed "package vendor.example.skew renamed to vendor.example.other"
     "vendor.example.skew" "vendor.example.other")
pair(version_not_raised "version 1 does not follow version 1" "version 2" "version 1")

# evolve(<name> <verdict> <current definition text>): against a frozen dir holding the base as 1.
function(evolve name verdict current)
  set(dir "${WORK_DIR}/${name}")
  file(REMOVE_RECURSE "${dir}")
  file(MAKE_DIRECTORY "${dir}/frozen/1")
  file(WRITE "${dir}/frozen/1/x.def" "${base}")
  execute_process(COMMAND ${CMAKE_COMMAND} -DDEFINITION=${dir}/frozen/1/x.def
                          -DFROZEN_DIR=${dir}/empty -DFREEZE=ON -P ${CHECK_SCRIPT}
                  OUTPUT_QUIET ERROR_QUIET)
  file(RENAME "${dir}/empty/1/hash" "${dir}/frozen/1/hash")
  if(DEFINED FROZEN_EDIT)
    file(WRITE "${dir}/frozen/1/x.def" "${FROZEN_EDIT}")
  endif()
  file(WRITE "${dir}/x.def" "${current}")
  execute_process(COMMAND ${CMAKE_COMMAND} -DDEFINITION=${dir}/x.def -DFROZEN_DIR=${dir}/frozen
                          ${EXTRA} -P ${CHECK_SCRIPT}
                  RESULT_VARIABLE code OUTPUT_VARIABLE out ERROR_VARIABLE out)
  expect("${name}" "${verdict}" "${out}" "${code}")
  set(count ${count} PARENT_SCOPE)
  set(failures "${failures}" PARENT_SCOPE)
endfunction()

edited("${base}" appended "3 twoway register void ICallback"
       "3 twoway register void ICallback\n4 twoway count int32")
edited("${appended}" next "version 1" "version 2")
edited("${next}" skipped "version 2" "version 3")
edited("${base}" inserted_next "version 1" "version 2" "2 twoway ask String String\n3 twoway register void ICallback"
       "2 oneway insertMe void\n3 twoway ask String String\n4 twoway register void ICallback")
edited("${base}" comment_only "# a small definition" "# a definition, reworded")

evolve(frozen_unchanged compatible "${base}")
evolve(frozen_comment_reworded compatible "${comment_only}")
evolve(frozen_claimed_but_changed "claims version 1, but differs from version 1 as frozen" "${appended}")
evolve(frozen_claimed_names_the_change "first differing line: `(nothing)` is now `4 twoway count int32`" "${appended}")
evolve(frozen_claimed_says_where_it_belongs "adds only what older peers can ignore, as version 2 may" "${appended}")
evolve(next_version_appends compatible "${next}")
evolve(next_version_inserts "(version 2) breaks peers of version 1" "${inserted_next}")
evolve(next_version_skips "version 3 skips 2" "${skipped}")
set(FROZEN_EDIT "${appended}")
evolve(frozen_copy_edited "was changed after version 1 was frozen" "${base}")
unset(FROZEN_EDIT)
set(EXTRA -DFREEZE=ON)
evolve(freeze_twice "version 1 is frozen already" "${base}")
evolve(freeze_next compatible "${next}")
unset(EXTRA)

if(failures)
  string(REPLACE ";" "\n  " text "${failures}")
  message(FATAL_ERROR "${count} cases, these failed:\n  ${text}")
endif()
message(STATUS "${count} cases agree with their verdicts")
