// The std builtins and their table.
#include "qorla/stdlib/std_table.h"

#include <string>

#include "qorla/formatter/formatter.h"
#include "qorla/pattern/pattern_fun.h"
#include "qorla/pattern/selector.h"
#include "qorla/runtime/env.h"
#include "qorla/stdlib/std_bodies.h"

namespace qorla {

namespace {

// std:formatter(format): the formatter function of a format string, or an error value naming
// the rejected format.
VResult std_formatter(Env& env, size_t) {
    // Kept as a value because create_formatter_fun takes the format itself. Its raw text is needed
    // just for the message below, unlike in std_pattern and std_selector, which turn their
    // argument into text first.
    const VVal format = env.arg(0);
    // Gives either the finished function or an error that says why the format was rejected. The
    // work of reading the format is done here once, and the script gets back a function it can
    // call many times.
    auto f = create_formatter_fun(format);
    // The result is a local that is not used again, so the function is moved out of it instead of
    // copied.
    if (f) return std::move(*f);
    // A bad format is the script's own input, so it comes back as an error value the script can
    // test for. The error may be read here because the successful case has already returned.
    return env.new_err("bad formatter: " + f.error().diagnostic() + ", formatter was: /" +
                       format.s_raw() + "/");
}

// The cell of the match-result variable `\`, or none when the environment has no such global.
VVal match_result_cell(Env& env) { return env.global_env->get_var_ref("\\").value_or(VVal()); }

// std:pattern(text, [mode]): "g" visits every match, "s" replaces them, anything else finds
// the first.
VResult std_pattern(Env& env, size_t) {
    // Held as a local string because it is needed twice: to build the function and, if that fails,
    // to quote the pattern in the message.
    const std::string text = env.arg(0).s_raw();
    // The table admits a call with one argument, so this line also runs when no mode was given.
    // Such a call ends up in the Find mode.
    const std::string mode_text = env.arg(1).s_raw();
    // The whole mode text is compared, case included. "G" or "gs" is therefore not an error but
    // selects Find, and a misspelt mode goes unnoticed by the script. The mode is fixed when the
    // function is made, so a script that wants two modes of one pattern makes two functions.
    const RegexMode mode = mode_text == "g"   ? RegexMode::ForEach
                           : mode_text == "s" ? RegexMode::Substitute
                                              : RegexMode::Find;
    // The match variable is looked up now, while the function is being made, and its cell is
    // handed over. When the environment has no such global, an empty value is passed in its place
    // and the pattern is still built.
    auto f = create_regex_find_function(text, match_result_cell(env), mode);
    if (f) return std::move(*f);
    // The diagnostic comes first and the pattern follows between slashes, so that blanks at either
    // end of it stay visible. The three makers of functions share this layout, so a change to one
    // message should be made to the others too.
    return env.new_err("bad pattern: " + f.error().diagnostic() + ", pattern was: /" + text + "/");
}

// std:selector(text): the selector function of a selector text.
VResult std_selector(Env& env, size_t) {
    // Read by its raw text like the pattern above, so a symbol or another kind works as well as a
    // string. The copy also serves the error message.
    const std::string text = env.arg(0).s_raw();
    // A selector reports its matches through the same variable as a pattern, so both makers get
    // their cell from match_result_cell. There is no mode to choose here.
    auto f = create_selector_function(text, match_result_cell(env));
    if (f) return std::move(*f);
    return env.new_err("bad selector: " + f.error().diagnostic() + ", selector was: /" + text +
                       "/");
}

// Names leave out the "std:" that scripts write, so "str:len" is called as std:str:len. The two
// numbers are the fewest and the most arguments, and {} leaves that side open: str:find takes 2 or
// 3, accum at least 2, str:cat any number. The bodies read their arguments by position and rely on
// these bounds, so a body that starts to read one more argument needs its entry changed as well.
// The direct_builtin entries get the body and its argument count as template arguments instead.
// Entries are grouped by theme, so a new one goes beside its relatives.
constexpr BuiltinDef kStdBuiltins[] = {
    {"formatter", std_formatter, 1, 1, false},
    {"pattern", std_pattern, 1, 2, false},
    {"selector", std_selector, 1, 1, false},
    // Text helpers.
    {"str:len", stdlib::str_len, 1, 1, false},
    {"str:to_lowercase", stdlib::str_to_lowercase, 1, 1, false},
    {"str:to_uppercase", stdlib::str_to_uppercase, 1, 1, false},
    {"str:trim", stdlib::str_trim, 1, 1, false},
    {"str:trim_start", stdlib::str_trim_start, 1, 1, false},
    {"str:trim_end", stdlib::str_trim_end, 1, 1, false},
    {"str:find", stdlib::str_find, 2, 3, false},
    {"str:pad_start", stdlib::str_pad_start, 3, 3, false},
    {"str:pad_end", stdlib::str_pad_end, 3, 3, false},
    {"str:cat", stdlib::str_cat, {}, {}, false},
    {"str:replace_n", stdlib::str_replace_n, 4, 4, false},
    {"str:replace", stdlib::str_replace, 3, 3, false},
    {"str:join", stdlib::str_join, 2, 2, false},
    {"str:edit_distance", stdlib::str_edit_distance, 2, 2, false},
    {"char:to_lowercase", stdlib::char_to_lowercase, 1, 1, false},
    {"char:to_uppercase", stdlib::char_to_uppercase, 1, 1, false},
    // Vector and map helpers.
    {"unshift", stdlib::unshift, 2, 2, false},
    {"push", stdlib::push, 2, 2, false},
    {"reverse", stdlib::reverse, 1, 1, false},
    {"keys", stdlib::keys, 1, 1, false},
    {"values", stdlib::values, 1, 1, false},
    {"accum", stdlib::accum, 2, {}, false},
    {"delete", stdlib::delete_, 2, 2, false},
    {"prepend", stdlib::prepend, 1, {}, false},
    {"append", stdlib::append, 1, {}, false},
    {"pop", stdlib::pop, 1, 1, false},
    {"take", stdlib::take, 2, 2, false},
    {"drop", stdlib::drop, 2, 2, false},
    // Numbers.
    direct_builtin<stdlib::num_ceil, 1>("num:ceil", false),
    direct_builtin<stdlib::num_floor, 1>("num:floor", false),
    direct_builtin<stdlib::num_round, 1>("num:round", false),
    direct_builtin<stdlib::num_trunc, 1>("num:trunc", false),
    direct_builtin<stdlib::num_fract, 1>("num:fract", false),
    direct_builtin<stdlib::num_sqrt, 1>("num:sqrt", false),
    direct_builtin<stdlib::num_cbrt, 1>("num:cbrt", false),
    direct_builtin<stdlib::num_recip, 1>("num:recip", false),
    direct_builtin<stdlib::num_to_degrees, 1>("num:to_degrees", false),
    direct_builtin<stdlib::num_to_radians, 1>("num:to_radians", false),
    direct_builtin<stdlib::num_sin, 1>("num:sin", false),
    direct_builtin<stdlib::num_cos, 1>("num:cos", false),
    direct_builtin<stdlib::num_tan, 1>("num:tan", false),
    direct_builtin<stdlib::num_asin, 1>("num:asin", false),
    direct_builtin<stdlib::num_acos, 1>("num:acos", false),
    direct_builtin<stdlib::num_atan, 1>("num:atan", false),
    direct_builtin<stdlib::num_sinh, 1>("num:sinh", false),
    direct_builtin<stdlib::num_cosh, 1>("num:cosh", false),
    direct_builtin<stdlib::num_tanh, 1>("num:tanh", false),
    direct_builtin<stdlib::num_asinh, 1>("num:asinh", false),
    direct_builtin<stdlib::num_acosh, 1>("num:acosh", false),
    direct_builtin<stdlib::num_atanh, 1>("num:atanh", false),
    direct_builtin<stdlib::num_ln, 1>("num:ln", false),
    direct_builtin<stdlib::num_log2, 1>("num:log2", false),
    direct_builtin<stdlib::num_log10, 1>("num:log10", false),
    direct_builtin<stdlib::num_exp, 1>("num:exp", false),
    direct_builtin<stdlib::num_exp2, 1>("num:exp2", false),
    direct_builtin<stdlib::num_exp_m1, 1>("num:exp_m1", false),
    {"num:log", stdlib::num_log, 2, 2, false},
    {"num:atan2", stdlib::num_atan2, 2, 2, false},
    {"num:hypot", stdlib::num_hypot, 2, 2, false},
    {"num:pow", stdlib::num_pow, 2, 2, false},
    {"num:abs", stdlib::num_abs, 1, 1, false},
    {"num:signum", stdlib::num_signum, 1, 1, false},
    {"num:lerp", stdlib::num_lerp, 3, 3, false},
    {"num:smoothstep", stdlib::num_smoothstep, 3, 3, false},
    {"num:int_to_open01", stdlib::num_int_to_open01, 1, 1, false},
    {"num:int_to_open_closed01", stdlib::num_int_to_open_closed01, 1, 1, false},
    {"num:int_to_closed_open01", stdlib::num_int_to_closed_open01, 1, 1, false},
    // Byte strings and text conversions.
    {"str:from_utf8_lossy", stdlib::str_from_utf8_lossy, 1, 1, false},
    {"str:from_utf8", stdlib::str_from_utf8, 1, 1, false},
    {"str:from_latin1", stdlib::str_from_latin1, 1, 1, false},
    {"str:to_char_vec", stdlib::str_to_char_vec, 1, 1, false},
    {"str:from_char_vec", stdlib::str_from_char_vec, 1, 1, false},
    {"str:to_bytes_latin1", stdlib::str_to_bytes_latin1, 1, 1, false},
    {"str:to_bytes", stdlib::str_to_bytes, 1, 1, false},
    {"bytes:find", stdlib::bytes_find, 2, 3, false},
    {"bytes:replace", stdlib::bytes_replace, 3, 3, false},
    {"bytes:from_vec", stdlib::bytes_from_vec, 1, 1, false},
    {"bytes:to_vec", stdlib::bytes_to_vec, 1, 1, false},
    {"bytes:from_hex", stdlib::bytes_from_hex, 1, 1, false},
    {"bytes:to_hex", stdlib::bytes_to_hex, 1, 3, false},
    // Sequences, function wrappers, literal text and integer bits.
    {"not_i64", stdlib::not_i64, 1, 1, false},
    {"neg_i64", stdlib::neg_i64, 1, 1, false},
    {"not_u32", stdlib::not_u32, 1, 1, false},
    {"neg_u32", stdlib::neg_u32, 1, 1, false},
    {"error_to_str", stdlib::error_to_str, 1, 1, true},
    {"ser:qorla", stdlib::ser_qorla, 1, 1, true},
    {"to_no_arity", stdlib::to_no_arity, 1, 1, false},
    {"to_drop", stdlib::to_drop, 1, 1, false},
    {"fold", stdlib::fold, 3, 3, false},
    {"enumerate", stdlib::enumerate, 1, 1, false},
    {"zip", stdlib::zip, 2, 2, false},
    // Meta functions.
    {"qorla:sizes", stdlib::qorla_sizes, 0, 0, false},
    {"qorla:version", stdlib::qorla_version, 0, 0, false},
    {"sys:os", stdlib::sys_os, 0, 0, false},
    {"symbols:collect", stdlib::symbols_collect, 0, 0, false},
    {"qorla:parse", stdlib::qorla_parse, 1, 2, false},
    {"syn:type", stdlib::syn_type, 1, 1, false},
    {"syn:pos", stdlib::syn_pos, 1, 1, false},
    {"copy", stdlib::copy, 1, 1, false},
    {"measure_time", stdlib::measure_time, 2, 2, false},
    // Random numbers and hashing.
    {"srand", stdlib::srand, 0, 1, false},
    {"rand", stdlib::rand, 0, 1, false},
    {"shuffle", stdlib::shuffle, 2, 2, false},
    {"hash:fnv1a", stdlib::hash_fnv1a, 1, {}, false},
    {"rand:split_mix64_new", stdlib::rand_split_mix64_new, 0, 0, false},
    {"rand:split_mix64_new_from", stdlib::rand_split_mix64_new_from, 1, 1, false},
    {"rand:split_mix64_next", stdlib::rand_split_mix64_next, 1, 2, false},
    {"rand:split_mix64_next_closed_open01", stdlib::rand_split_mix64_next_closed_open01, 1, 2,
     false},
    {"rand:split_mix64_next_open_closed01", stdlib::rand_split_mix64_next_open_closed01, 1, 2,
     false},
    {"rand:split_mix64_next_open01", stdlib::rand_split_mix64_next_open01, 1, 2, false},
    // Vectors and colours.
    {"v:dims", stdlib::v_dims, 1, 1, false},
    {"v:mag2", stdlib::v_mag2, 1, 1, false},
    {"v:mag", stdlib::v_mag, 1, 1, false},
    {"v:norm", stdlib::v_norm, 1, 1, false},
    {"v:vec2rad", stdlib::v_vec2rad, 1, 1, false},
    {"v:rad2vec", stdlib::v_rad2vec, 1, 1, false},
    {"v:hex2hsva_i", stdlib::v_hex2hsva_i, 1, 1, false},
    {"v:hex2hsva_f", stdlib::v_hex2hsva_f, 1, 1, false},
    {"v:hex2rgba_i", stdlib::v_hex2rgba_i, 1, 1, false},
    {"v:hex2rgba_f", stdlib::v_hex2rgba_f, 1, 1, false},
    {"v:rgba2hex", stdlib::v_rgba2hex, 1, 1, false},
    {"v:hsv2rgb", stdlib::v_hsv2rgb, 1, 1, false},
    {"v:rgb2hsv", stdlib::v_rgb2hsv, 1, 1, false},
    {"v:dot", stdlib::v_dot, 2, 2, false},
    {"v:cross", stdlib::v_cross, 2, 2, false},
    {"v:lerp", stdlib::v_lerp, 3, 3, false},
    {"v:slerp", stdlib::v_slerp, 3, 3, false},
    // Files and directories.
    {"fs:read_dir", stdlib::fs_read_dir, 2, 2, false},
    {"fs:copy", stdlib::fs_copy, 2, 2, false},
    {"fs:rename", stdlib::fs_rename, 2, 2, false},
    {"fs:remove_file", stdlib::fs_remove_file, 1, 1, false},
    {"fs:remove_dir", stdlib::fs_remove_dir, 1, 1, false},
    {"fs:remove_dir_all", stdlib::fs_remove_dir_all, 1, 1, false},
    // Input and output.
    {"displayln", stdlib::displayln, {}, {}, false},
    {"writeln", stdlib::writeln, {}, {}, false},
    {"write_str", stdlib::write_str, 1, 1, false},
    {"dump_upvals", stdlib::dump_upvals, 1, 1, false},
    {"io:line", stdlib::io_line, 0, 0, false},
    {"io:lines", stdlib::io_lines, 0, 1, false},
    {"io:stdout:flush", stdlib::io_stdout_flush, 0, 0, false},
    {"io:stdout:newline", stdlib::io_stdout_newline, 0, 0, false},
    {"io:stdout:write", stdlib::io_stdout_write, 1, 1, false},
    {"io:stdout:print", stdlib::io_stdout_print, 1, 1, false},
    {"io:file:read_text", stdlib::io_file_read_text, 1, 1, false},
    {"io:file:read", stdlib::io_file_read, 1, 1, false},
    {"io:file:write_safe", stdlib::io_file_write_safe, 2, 2, false},
    {"io:file:append", stdlib::io_file_append, 2, 2, false},
    // Time and dates.
    {"time:now", stdlib::time_now, 0, 1, false},
    {"chrono:timestamp", stdlib::chrono_timestamp, 0, 1, false},
    {"chrono:format_utc", stdlib::chrono_format_utc, 1, 2, false},
    {"chrono:format_local", stdlib::chrono_format_local, 1, 2, false},
    // CSV.
    {"deser:csv", stdlib::deser_csv, 3, 3, false},
    {"ser:csv", stdlib::ser_csv, 4, 4, false},
    // XML.
    {"xml:read_sax", stdlib::xml_read_sax, 2, 3, false},
    {"xml:create_sax_writer", stdlib::xml_create_sax_writer, 0, 1, false},
    {"xml:create_tree_builder", stdlib::xml_create_tree_builder, 0, 1, false},
    // Script threads, shared value cells, channels and slots.
    {"thread:sleep", stdlib::thread_sleep, 1, 1, false},
    {"thread:spawn", stdlib::thread_spawn, 1, 2, false},
    {"sync:atom:new", stdlib::sync_atom_new, 1, 1, false},
    {"sync:mpsc:new", stdlib::sync_mpsc_new, 0, 0, false},
    {"sync:slot:new", stdlib::sync_slot_new, 0, 0, false},
    // Binary pack and unpack.
    {"bytes:pack", stdlib::bytes_pack, 2, 2, false},
    {"bytes:unpack", stdlib::bytes_unpack, 2, 2, false},
    // TCP and UDP sockets.
    {"net:tcp:listen", stdlib::net_tcp_listen, 2, 2, false},
    {"net:tcp:connect", stdlib::net_tcp_connect, 1, 2, false},
    {"net:udp:new", stdlib::net_udp_new, 1, 2, false},
    {"net:udp:send", stdlib::net_udp_send, 2, 3, false},
    {"net:udp:recv", stdlib::net_udp_recv, 1, 2, false},
    {"io:flush", stdlib::io_flush, 1, 1, false},
    {"io:write", stdlib::io_write, 2, 3, false},
    {"io:write_some", stdlib::io_write_some, 2, 3, false},
    {"io:read_some", stdlib::io_read_some, 1, 1, false},
    // Child processes.
    {"process:spawn", stdlib::process_spawn, 1, 3, false},
    {"process:try_wait", stdlib::process_try_wait, 1, 1, false},
    {"process:wait", stdlib::process_wait, 1, 1, false},
    {"process:kill_wait", stdlib::process_kill_wait, 1, 1, false},
    {"process:run", stdlib::process_run, 1, 2, false},
    // Serialisation and Base64.
    {"ser:json", stdlib::ser_json, 1, 2, false},
    {"ser:toml", stdlib::ser_toml, 1, 2, false},
    {"bytes:to_base64", stdlib::bytes_to_base64, 1, 2, false},
    {"bytes:from_base64", stdlib::bytes_from_base64, 1, 2, false},
    {"deser:json", stdlib::deser_json, 1, 1, false},
    {"deser:toml", stdlib::deser_toml, 1, 1, false},
    {"ser:msgpack", stdlib::ser_msgpack, 1, 1, false},
    {"deser:msgpack", stdlib::deser_msgpack, 1, 1, false},
    // Assertions and references.
    {"assert_eq", stdlib::assert_eq, 2, 3, true},
    {"assert_str_eq", stdlib::assert_str_eq, 2, 3, true},
    {"assert_rel_eq", stdlib::assert_rel_eq, 3, 4, true},
    {"assert", stdlib::assert_, 1, 2, true},
    {"to_ref", stdlib::to_ref, 1, 1, true},
    {"ref_id", stdlib::ref_id, 1, 1, true},
    {"ref:set", stdlib::ref_set, 2, 2, false},
    {"ref:strengthen", stdlib::ref_strengthen, 1, 1, false},
    {"ref:hide", stdlib::ref_hide, 1, 1, false},
    {"ref:weaken", stdlib::ref_weaken, 1, 1, false},
    // Regular expressions.
    {"re:replace_all", stdlib::re_replace_all, 3, 3, false},
    {"re:match", stdlib::re_match, 3, 3, false},
    {"re:map", stdlib::re_map, 3, 3, false},
    {"re:match_compile", stdlib::re_match_compile, 1, 1, false},
    // Sorting and comparison.
    direct_builtin<stdlib::cmp_num_asc, 2>("cmp:num:asc", false),
    direct_builtin<stdlib::cmp_num_desc, 2>("cmp:num:desc", false),
    direct_builtin<stdlib::cmp_str_asc, 2>("cmp:str:asc", false),
    direct_builtin<stdlib::cmp_str_desc, 2>("cmp:str:desc", false),
    {"sort", stdlib::sort, 1, 2, false},
};

}  // namespace

// The span refers to the table itself, which lives as long as the program, so callers may keep it
// and need not free anything. Its length follows from the array, so a new entry needs no count to
// be updated.
std::span<const BuiltinDef> std_builtins() { return kStdBuiltins; }

// A companion to std_builtins(): the small numbers make sense only together with the table they
// were computed from, so the two spans should be used as a pair and not with another table.
std::span<const uint16_t> std_builtins_by_name() {
    // Computed at compile time from the table, so it costs nothing at startup and cannot fall out
    // of step when entries are added, removed or moved. It has to be static: the returned span
    // points into it, and an ordinary local would be gone as soon as the function returned.
    static constexpr auto kByName = builtins_by_name(kStdBuiltins);
    return kByName;
}

}  // namespace qorla
