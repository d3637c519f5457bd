// Method calls by name and field reads by name remember where they found their key; each case
// runs its site again and again, across changes of the maps, and must give what the look-up by
// a computed key gives, which remembers nothing.
#include <string>

#include <gtest/gtest.h>

#include "qorla/testing/compiler_testing.h"

namespace qorla {
namespace {

struct SiteCase {
    const char* code;
    const char* want;
};

// The outcome's first line: a panic's message without the positions, which differ between the
// two forms of the site.
std::string first_line(const std::string& s) { return s.substr(0, s.find('\n')); }

// `code` runs with f (or g) defined as the site by name and again as the site by a computed key.
void expect_sites(const char* cached, const char* uncached, const SiteCase* cases, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        const SiteCase& c = cases[i];
        EXPECT_EQ(first_line(testing::run(std::string(cached) + c.code)), c.want) << c.code;
        EXPECT_EQ(first_line(testing::run(std::string(uncached) + c.code)), c.want)
            << "by key: " << c.code;
    }
}

TEST(ProtoCache, MethodCallsFindWhatTheUncachedLookupFinds) {
    // Each call of f runs the same site, so from the second call on it may answer from its cache.
    const SiteCase cases[] = {
        // In the object itself; replaced; removed (then none is called).
        {"!o = ${ m = { 1 } }; !r = $[]; std:push r (f o); std:push r (f o);"
         "o.m = { 2 }; std:push r (f o); std:push r (f o); r",
         "$[1,1,2,2]"},
        {"!o = ${ m = { 1 }, n = 2 }; f o; f o; std:delete o :m; f o",
         "Runtime error: Panic: \"Calling $none is invalid\""},
        // In the prototype; then shadowed by the object, and uncovered again.
        {"!C = ${ m = { :c } }; !o = ${ _proto = C }; !r = $[]; std:push r (f o);"
         "std:push r (f o); o.m = { :own }; std:push r (f o); std:push r (f o);"
         "std:delete o :m; std:push r (f o); std:push r (f o); r",
         "$[:c,:c,:own,:own,:c,:c]"},
        // The prototype's method replaced, removed, and added back after others.
        {"!C = ${ m = { :c } }; !o = ${ _proto = C }; !r = $[]; std:push r (f o);"
         "C.m = { :new }; std:push r (f o); std:push r (f o); r",
         "$[:c,:new,:new]"},
        {"!C = ${ m = { :c }, x = 1 }; !o = ${ _proto = C }; f o; f o; std:delete C :m; f o",
         "Runtime error: Panic: \"Calling $none is invalid\""},
        {"!C = ${ m = { :c }, x = 1 }; !o = ${ _proto = C }; !r = $[]; std:push r (f o);"
         "std:delete C :m; C.y = 2; C.m = { :back }; std:push r (f o); std:push r (f o); r",
         "$[:c,:back,:back]"},
        // The object's "_proto" replaced: by a map with the method in the same entry, in
        // another entry, without it, and by the first again.
        {"!A = ${ m = { :a } }; !B = ${ m = { :b } }; !D = ${ x = 1, m = { :d } };"
         "!o = ${ _proto = A }; !r = $[]; std:push r (f o); std:push r (f o);"
         "o._proto = B; std:push r (f o); o._proto = D; std:push r (f o); std:push r (f o);"
         "o._proto = A; std:push r (f o); r",
         "$[:a,:a,:b,:d,:d,:a]"},
        {"!A = ${ m = { :a } }; !o = ${ _proto = A }; f o; f o; o._proto = ${ x = 1 }; f o",
         "Runtime error: Panic: \"Calling $none is invalid\""},
        // Chains several deep: within what a cache holds, beyond it, and a method added
        // half-way up, which then shadows the one further up.
        {"!D = ${ m = { :d } }; !C = ${ _proto = D }; !B = ${ _proto = C };"
         "!A = ${ _proto = B }; !o = ${ _proto = A }; !p = ${ _proto = B }; !r = $[];"
         "std:push r (f o); std:push r (f o); std:push r (f p); std:push r (f p);"
         "B.m = { :b }; std:push r (f o); std:push r (f p); std:delete B :m;"
         "std:push r (f o); std:push r (f p); C._proto = ${ m = { :e } };"
         "std:push r (f o); std:push r (f o); r",
         "$[:d,:d,:d,:d,:b,:b,:d,:d,:e,:e]"},
        // Objects that take turns at the site: own method, prototypes laid out alike or not,
        // a vector object, methods found through a reference and a vector; then host data,
        // which answers for itself.
        {"!C = ${ m = { :c } }; !E = ${ x = 0, m = { :e } }; !V = ${ m = { $data } };"
         "!objs = $[${ m = { :own } }, ${ _proto = C }, ${ _proto = E }, ${ _proto = C, y = 1 },"
         "  $[V, :vdata], ${ _proto = $&& C }, ${ _proto = $[E] }];"
         "!r = $[]; iter round 0 => 2 { iter o objs { std:push r (f o) } }; r",
         "$[:own,:c,:e,:c,:vdata,:c,:e,:own,:c,:e,:c,:vdata,:c,:e]"},
        {"!C = ${ m = { :c } }; f ${ _proto = C }; f ${ _proto = C }; f (std:sync:atom:new 1)",
         "Runtime error: Panic: \"Unknown method called: m\""},
        // A new object laid out otherwise, quite likely where the last one lay in memory.
        {"!C = ${ m = { :c } }; !r = $[];"
         "iter i 0 => 6 { !o = ? i % 2 == 0 { ${ _proto = C } } { ${ m = { :own }, _proto = C } };"
         "  std:push r (f o); std:push r (f o) }; r",
         "$[:c,:c,:own,:own,:c,:c,:own,:own,:c,:c,:own,:own]"},
        // An object that grows (its table rebuilt) between calls; a method that is no function.
        {"!C = ${ m = { :c } }; !o = ${ _proto = C }; !r = $[]; std:push r (f o);"
         "iter i 0 => 20 { o.(i) = i }; std:push r (f o); o.m = { :own }; std:push r (f o);"
         "std:push r (f o); r",
         "$[:c,:c,:own,:own]"},
        {"!o = ${ _proto = ${ m = \"m\" } }; $[f o, f o]", "$[$<1=>\"m\",$<1>]"},
        // A method that takes itself away while it runs; a chain that leads back to the object
        // (taken apart at the end, so that the maps are freed).
        {"!C = ${}; C.m = { std:delete C :m; :once }; !o = ${ _proto = C }; f o; f o",
         "Runtime error: Panic: \"Calling $none is invalid\""},
        {"!C = ${ m = { :c } }; !o = ${ _proto = C }; C._proto = o; !r = $[f o, f o, f C];"
         "std:delete C :_proto; r",
         "$[:c,:c,:c]"},
    };
    expect_sites("!f = { _.m[] };\n", "!k = \"m\"; !f = { _.(k)[] };\n", cases, std::size(cases));
}

TEST(ProtoCache, FieldReadsFindWhatTheUncachedReadFinds) {
    const SiteCase cases[] = {
        // One map read again: overwritten, removed, added back behind other keys, grown.
        {"!m = ${ x = 1, y = 2 }; !r = $[]; std:push r (g m); std:push r (g m); m.x = 3;"
         "std:push r (g m); std:delete m :x; std:push r (g m); m.z = 4; m.x = 5;"
         "std:push r (g m); iter i 0 => 20 { m.(i) = i }; std:push r (g m); std:push r (g m); r",
         "$[1,1,3,$n,5,5,5]"},
        // Maps that take turns: laid out alike, otherwise, without the key, large, not maps.
        {"!ms = $[${ x = 1, y = 2 }, ${ x = 3, y = 4 }, ${ y = 5, x = 6 }, ${ y = 7 }, ${},"
         "  $[1, 2], $i(8, 9), 1 => 2, $&& ${ x = 10 }, \"s\", $n];"
         "!big = ${}; iter i 0 => 30 { big.(i) = i }; big.x = 11; std:push ms big;"
         "!r = $[]; iter round 0 => 2 { iter m ms { std:push r (g m) } }; r",
         "$[1,3,6,$n,$n,$n,8,$n,10,$n,$n,11,1,3,6,$n,$n,$n,8,$n,10,$n,$n,11]"},
    };
    expect_sites("!g = { _.x };\n", "!xk = \"x\"; !g = { _.(xk) };\n", cases, std::size(cases));
}

TEST(ProtoCache, FieldReadsOfDataAndCapturedMapsFollowTheirChanges) {
    testing::expect_scripts({
        {"!C = ${ get = { $data.x } }; !o = ${ _proto = C, _data = ${ x = 1 } }; !r = $[];"
         "std:push r o.get[]; std:push r o.get[]; o._data.x = 2; std:push r o.get[];"
         "o._data = ${ y = 0, x = 3 }; std:push r o.get[]; std:delete o._data :x;"
         "std:push r o.get[]; r",
         "$[1,1,2,3,$n]"},
        {"!m = ${ x = 1 }; !g = { m.x }; !r = $[]; std:push r g[]; std:push r g[];"
         "m.x = 2; std:push r g[]; .m = ${ a = 0, x = 3 }; std:push r g[]; r",
         "$[1,1,2,3]"},
    });
}

}  // namespace
}  // namespace qorla
