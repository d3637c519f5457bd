local v, i = {}, 0
while i < 1000000 do
    v[#v + 1] = i
    i = i + 1
end
print(#v)
