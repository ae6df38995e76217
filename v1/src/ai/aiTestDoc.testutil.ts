// A small vocabulary for the AI tests: two AI-enabled groups, one disabled, one empty.
import type { LibraryStateV2, TagGroup } from "../foundation/records";

function group(
  id: string,
  name: string,
  order: number,
  tags: [string, string][],
  extra: Partial<TagGroup> = {},
): TagGroup {
  return {
    id,
    name,
    order,
    color: "blue",
    aiEnabled: true,
    tags: tags.map(([t, n]) => ({ id: t, groupId: id, name: n })),
    ...extra,
  };
}

export function aiDoc(assignments: Record<string, string[]> = {}): LibraryStateV2 {
  return {
    version: 2,
    tagGroups: [
      group(
        "g:mood",
        "情绪",
        2,
        [
          ["mood:calm", "平静"],
          ["mood:sad", "悲伤"],
        ],
        { aiDescription: "听感" },
      ),
      group("g:lang", "语言", 1, [
        ["lang:zh", "中文"],
        ["lang:en", "英文"],
      ]),
      group("g:secret", "私藏", 3, [["secret:a", "珍藏"]], { aiEnabled: false }),
      group("g:empty", "空组", 4, []),
    ],
    audioAssignments: assignments,
  };
}
