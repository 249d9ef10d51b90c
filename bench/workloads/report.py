# A text report: records sorted with comparator blocks on several keys,
# lines made with sprintf and join, totals per group sorted by value.
IM, IA, IC = 139968, 3877, 29573
seed = 5


def rnd():
    global seed
    seed = (seed * IA + IC) % IM
    return int(seed / IM * 1000000)


depts = "sales research support legal finance ops marketing it".split()
syl = "ka ri to mo su ne la vi do pe ha zu".split()
rows = []
for i in range(1, 40001):
    name = ''.join([syl[rnd() % 12] for _ in range(2 + rnd() % 3)])
    rows.append({'id': i, 'name': name[0].upper() + name[1:], 'dept': depts[rnd() % 8],
                 'salary': 30000 + rnd() % 90000, 'age': 20 + rnd() % 45,
                 'year': 1990 + rnd() % 35})
out = []
for r in sorted(rows, key=lambda r: (r['dept'], -r['salary'], r['id'])):
    out.append("%-10s %-12s %6d %3d %4d %5d" % (r['dept'], r['name'], r['salary'], r['age'], r['year'], r['id']))
for r in sorted(rows, key=lambda r: (r['name'], r['age'], r['id'])):
    out.append("|".join([r['name'], str(r['age']), "%.1fk" % (r['salary'] / 1000), str(r['id'])]))
total, count, oldest = {}, {}, {}
for r in rows:
    d = r['dept']
    total[d] = total.get(d, 0) + r['salary']
    count[d] = count.get(d, 0) + 1
    if d not in oldest or r['age'] > oldest[d]:
        oldest[d] = r['age']
for d in sorted(total, key=lambda d: (-total[d], d)):
    out.append("%-10s %5d %12d %10.2f %3d" % (d, count[d], total[d], total[d] / count[d], oldest[d]))
byyear = {}
for r in rows:
    byyear.setdefault(r['year'], []).append(r['name'])
for y in sorted(byyear, reverse=True):
    n = sorted(byyear[y], key=lambda s: (len(s), s))
    out.append("%d: %3d %s .. %s" % (y, len(n), n[0], n[-1]))
print("\n".join(out))
