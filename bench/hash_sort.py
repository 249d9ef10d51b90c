# The python3 twin of hash_sort.tqk: the same hash, iteration and sort.
import functools
import sys

n = 1_000_000
h = {}
for i in range(1, n + 1):
    h["k%d" % i] = i
s = 0
for k, v in h.items():
    s += v
nums = []
x = 12345
for i in range(n):
    x = (x * 1103515245 + 12345) % 2147483648
    nums.append(x)
if len(sys.argv) > 1 and sys.argv[1] == "plain":
    srt = sorted(nums)
else:
    srt = sorted(nums, key=functools.cmp_to_key(lambda a, b: (a > b) - (a < b)))
print(len(h), s, srt[0], srt[-1])
