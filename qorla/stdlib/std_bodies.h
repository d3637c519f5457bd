// The bodies of the std builtins, one group per source file; std_table.cpp registers them.
#pragma once

#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "qorla/core/vval.h"
#include "qorla/runtime/env.h"

namespace qorla::stdlib {

// Text helpers (std_string.cpp).
VResult str_len(Env& env, size_t argc);
VResult str_to_lowercase(Env& env, size_t argc);
VResult str_to_uppercase(Env& env, size_t argc);
VResult str_trim(Env& env, size_t argc);
VResult str_trim_start(Env& env, size_t argc);
VResult str_trim_end(Env& env, size_t argc);
VResult str_find(Env& env, size_t argc);
VResult str_pad_start(Env& env, size_t argc);
VResult str_pad_end(Env& env, size_t argc);
VResult str_cat(Env& env, size_t argc);
VResult str_replace_n(Env& env, size_t argc);
VResult str_replace(Env& env, size_t argc);
VResult str_join(Env& env, size_t argc);
VResult str_edit_distance(Env& env, size_t argc);
VResult char_to_lowercase(Env& env, size_t argc);
VResult char_to_uppercase(Env& env, size_t argc);

// Vector and map helpers (std_list.cpp).
VResult unshift(Env& env, size_t argc);
VResult push(Env& env, size_t argc);
VResult reverse(Env& env, size_t argc);
VResult keys(Env& env, size_t argc);
VResult values(Env& env, size_t argc);
VResult accum(Env& env, size_t argc);
VResult delete_(Env& env, size_t argc);
VResult prepend(Env& env, size_t argc);
VResult append(Env& env, size_t argc);
VResult pop(Env& env, size_t argc);
VResult take(Env& env, size_t argc);
VResult drop(Env& env, size_t argc);

// Numbers (std_num.cpp).
VVal num_ceil(const VVal* args, size_t argc);
VVal num_floor(const VVal* args, size_t argc);
VVal num_round(const VVal* args, size_t argc);
VVal num_trunc(const VVal* args, size_t argc);
VVal num_fract(const VVal* args, size_t argc);
VVal num_sqrt(const VVal* args, size_t argc);
VVal num_cbrt(const VVal* args, size_t argc);
VVal num_recip(const VVal* args, size_t argc);
VVal num_to_degrees(const VVal* args, size_t argc);
VVal num_to_radians(const VVal* args, size_t argc);
VVal num_sin(const VVal* args, size_t argc);
VVal num_cos(const VVal* args, size_t argc);
VVal num_tan(const VVal* args, size_t argc);
VVal num_asin(const VVal* args, size_t argc);
VVal num_acos(const VVal* args, size_t argc);
VVal num_atan(const VVal* args, size_t argc);
VVal num_sinh(const VVal* args, size_t argc);
VVal num_cosh(const VVal* args, size_t argc);
VVal num_tanh(const VVal* args, size_t argc);
VVal num_asinh(const VVal* args, size_t argc);
VVal num_acosh(const VVal* args, size_t argc);
VVal num_atanh(const VVal* args, size_t argc);
VVal num_ln(const VVal* args, size_t argc);
VVal num_log2(const VVal* args, size_t argc);
VVal num_log10(const VVal* args, size_t argc);
VVal num_exp(const VVal* args, size_t argc);
VVal num_exp2(const VVal* args, size_t argc);
VVal num_exp_m1(const VVal* args, size_t argc);
VResult num_log(Env& env, size_t argc);
VResult num_atan2(Env& env, size_t argc);
VResult num_hypot(Env& env, size_t argc);
VResult num_pow(Env& env, size_t argc);
VResult num_abs(Env& env, size_t argc);
VResult num_signum(Env& env, size_t argc);
VResult num_lerp(Env& env, size_t argc);
VResult num_smoothstep(Env& env, size_t argc);
VResult num_int_to_open01(Env& env, size_t argc);
VResult num_int_to_open_closed01(Env& env, size_t argc);
VResult num_int_to_closed_open01(Env& env, size_t argc);

// Byte strings and text conversions (std_bytes.cpp).
VResult str_from_utf8_lossy(Env& env, size_t argc);
VResult str_from_utf8(Env& env, size_t argc);
VResult str_from_latin1(Env& env, size_t argc);
VResult str_to_char_vec(Env& env, size_t argc);
VResult str_from_char_vec(Env& env, size_t argc);
VResult str_to_bytes_latin1(Env& env, size_t argc);
VResult str_to_bytes(Env& env, size_t argc);
VResult bytes_find(Env& env, size_t argc);
VResult bytes_replace(Env& env, size_t argc);
VResult bytes_from_vec(Env& env, size_t argc);
VResult bytes_to_vec(Env& env, size_t argc);
VResult bytes_from_hex(Env& env, size_t argc);
VResult bytes_to_hex(Env& env, size_t argc);

// Sequences, function wrappers, literal text and integer bits (std_seq.cpp).
VResult not_i64(Env& env, size_t argc);
VResult neg_i64(Env& env, size_t argc);
VResult not_u32(Env& env, size_t argc);
VResult neg_u32(Env& env, size_t argc);
VResult error_to_str(Env& env, size_t argc);
VResult ser_qorla(Env& env, size_t argc);
VResult to_no_arity(Env& env, size_t argc);
VResult to_drop(Env& env, size_t argc);
VResult fold(Env& env, size_t argc);
VResult enumerate(Env& env, size_t argc);
VResult zip(Env& env, size_t argc);

// Meta functions (std_meta.cpp).
VResult qorla_sizes(Env& env, size_t argc);
VResult qorla_version(Env& env, size_t argc);
VResult sys_os(Env& env, size_t argc);
VResult symbols_collect(Env& env, size_t argc);
VResult qorla_parse(Env& env, size_t argc);
VResult syn_type(Env& env, size_t argc);
VResult syn_pos(Env& env, size_t argc);
VResult copy(Env& env, size_t argc);
VResult measure_time(Env& env, size_t argc);
// A duration as an integer in the unit "s", "ms", "us" or "ns" (any other name: "ms"); 0 when
// the value does not fit 63 bits.
VVal duration_to_vval(Duration d, std::string_view unit);

// Random numbers and hashing (std_rand.cpp).
VResult srand(Env& env, size_t argc);
VResult rand(Env& env, size_t argc);
VResult shuffle(Env& env, size_t argc);
VResult hash_fnv1a(Env& env, size_t argc);
VResult rand_split_mix64_new(Env& env, size_t argc);
VResult rand_split_mix64_new_from(Env& env, size_t argc);
VResult rand_split_mix64_next(Env& env, size_t argc);
VResult rand_split_mix64_next_closed_open01(Env& env, size_t argc);
VResult rand_split_mix64_next_open_closed01(Env& env, size_t argc);
VResult rand_split_mix64_next_open01(Env& env, size_t argc);

// Vectors and colours (std_vec.cpp).
VResult v_dims(Env& env, size_t argc);
VResult v_mag2(Env& env, size_t argc);
VResult v_mag(Env& env, size_t argc);
VResult v_norm(Env& env, size_t argc);
VResult v_vec2rad(Env& env, size_t argc);
VResult v_rad2vec(Env& env, size_t argc);
VResult v_hex2hsva_i(Env& env, size_t argc);
VResult v_hex2hsva_f(Env& env, size_t argc);
VResult v_hex2rgba_i(Env& env, size_t argc);
VResult v_hex2rgba_f(Env& env, size_t argc);
VResult v_rgba2hex(Env& env, size_t argc);
VResult v_hsv2rgb(Env& env, size_t argc);
VResult v_rgb2hsv(Env& env, size_t argc);
VResult v_dot(Env& env, size_t argc);
VResult v_cross(Env& env, size_t argc);
VResult v_lerp(Env& env, size_t argc);
VResult v_slerp(Env& env, size_t argc);

// Files and directories (std_fs.cpp).
VResult fs_read_dir(Env& env, size_t argc);
VResult fs_copy(Env& env, size_t argc);
VResult fs_rename(Env& env, size_t argc);
VResult fs_remove_file(Env& env, size_t argc);
VResult fs_remove_dir(Env& env, size_t argc);
VResult fs_remove_dir_all(Env& env, size_t argc);

// Input and output (std_io.cpp).
VResult displayln(Env& env, size_t argc);
VResult writeln(Env& env, size_t argc);
VResult write_str(Env& env, size_t argc);
VResult dump_upvals(Env& env, size_t argc);
VResult io_line(Env& env, size_t argc);
VResult io_lines(Env& env, size_t argc);
VResult io_stdout_flush(Env& env, size_t argc);
VResult io_stdout_newline(Env& env, size_t argc);
VResult io_stdout_write(Env& env, size_t argc);
VResult io_stdout_print(Env& env, size_t argc);
VResult io_file_read_text(Env& env, size_t argc);
VResult io_file_read(Env& env, size_t argc);
VResult io_file_write_safe(Env& env, size_t argc);
VResult io_file_append(Env& env, size_t argc);
// "Couldn't open file '" + path + "': " and the error's description.
std::string open_error(const std::string& path, int err);
// Whether a text holds a NUL byte, at which the system would cut a path or an argument short.
bool has_nul(std::string_view text);
// Argument i as a path: its raw text, or the error value of a path that holds a NUL byte.
std::expected<std::string, VVal> path_arg(Env& env, size_t i);
// Hands item to a callback as its only argument: a result replaces `result` and `next` keeps
// it (the caller goes on, nothing returned); an error value or a break gives that value and
// any other action itself, which the caller returns.
using CallStep = std::optional<VResult>;
CallStep call_step(Env& env, const VVal& f, VVal item, VVal& result);

// Time and dates (std_time.cpp).
VResult time_now(Env& env, size_t argc);
VResult chrono_timestamp(Env& env, size_t argc);
VResult chrono_format_utc(Env& env, size_t argc);
VResult chrono_format_local(Env& env, size_t argc);

// CSV (std_csv.cpp).
VResult deser_csv(Env& env, size_t argc);
VResult ser_csv(Env& env, size_t argc);

// XML reading, writing and tree building (std_xml.cpp).
VResult xml_read_sax(Env& env, size_t argc);
VResult xml_create_sax_writer(Env& env, size_t argc);
VResult xml_create_tree_builder(Env& env, size_t argc);

// Script threads, shared value cells, channels and slots (std_thread.cpp).
VResult thread_spawn(Env& env, size_t argc);
VResult thread_sleep(Env& env, size_t argc);
VResult sync_atom_new(Env& env, size_t argc);
VResult sync_mpsc_new(Env& env, size_t argc);
VResult sync_slot_new(Env& env, size_t argc);

// Binary pack and unpack (std_pack.cpp).
VResult bytes_pack(Env& env, size_t argc);
VResult bytes_unpack(Env& env, size_t argc);

// Child processes (std_process.cpp).
VResult process_spawn(Env& env, size_t argc);
VResult process_try_wait(Env& env, size_t argc);
VResult process_wait(Env& env, size_t argc);
VResult process_kill_wait(Env& env, size_t argc);
VResult process_run(Env& env, size_t argc);

// TCP and UDP sockets (std_net.cpp).
VResult net_tcp_listen(Env& env, size_t argc);
VResult net_tcp_connect(Env& env, size_t argc);
VResult net_udp_new(Env& env, size_t argc);
VResult net_udp_send(Env& env, size_t argc);
VResult net_udp_recv(Env& env, size_t argc);
VResult io_flush(Env& env, size_t argc);
VResult io_write(Env& env, size_t argc);
VResult io_write_some(Env& env, size_t argc);
VResult io_read_some(Env& env, size_t argc);

// Serialisation and Base64 (std_ser.cpp).
VResult ser_json(Env& env, size_t argc);
VResult deser_json(Env& env, size_t argc);
VResult ser_toml(Env& env, size_t argc);
VResult deser_toml(Env& env, size_t argc);
VResult ser_msgpack(Env& env, size_t argc);
VResult deser_msgpack(Env& env, size_t argc);
VResult bytes_to_base64(Env& env, size_t argc);
VResult bytes_from_base64(Env& env, size_t argc);

// Assertions and references (std_assert.cpp).
VResult assert_(Env& env, size_t argc);
VResult assert_eq(Env& env, size_t argc);
VResult assert_str_eq(Env& env, size_t argc);
VResult assert_rel_eq(Env& env, size_t argc);
VResult to_ref(Env& env, size_t argc);
VResult ref_id(Env& env, size_t argc);
VResult ref_set(Env& env, size_t argc);
VResult ref_strengthen(Env& env, size_t argc);
VResult ref_hide(Env& env, size_t argc);
VResult ref_weaken(Env& env, size_t argc);

// Regular expressions (std_re.cpp).
VResult re_match(Env& env, size_t argc);
VResult re_match_compile(Env& env, size_t argc);
VResult re_map(Env& env, size_t argc);
VResult re_replace_all(Env& env, size_t argc);

// Sorting and comparison (std_sort.cpp).
VResult sort(Env& env, size_t argc);
// The comparisons in the frameless form (NativeFun::direct).
VVal cmp_num_asc(const VVal* args, size_t argc);
VVal cmp_num_desc(const VVal* args, size_t argc);
VVal cmp_str_asc(const VVal* args, size_t argc);
VVal cmp_str_desc(const VVal* args, size_t argc);

}  // namespace qorla::stdlib
