// A CUE virtual track is a span of its album's audio file: deleting, moving or retagging it as a
// file would act on the whole album, so those actions leave virtual tracks alone.
import type { TrackV2 } from "../foundation/records";

export const VIRTUAL_DELETE_REFUSED = "虚拟音轨是整个音频文件的一部分，无法单独删除";
export const VIRTUAL_MOVE_REFUSED = "虚拟音轨是整个音频文件的一部分，无法单独移动";
export const VIRTUAL_BATCH_METADATA_REFUSED = "虚拟音轨是整个音频文件的一部分，无法批量修改元数据";

export function isVirtual(track: Pick<TrackV2, "isVirtualTrack"> | null | undefined): boolean {
  return track?.isVirtualTrack === true;
}
