// The read-only facts of a CUE virtual track: which track of which file, and where its sheet is.
import type { TrackV2 } from "../foundation/records";
import { useTheme } from "../foundation/ThemeProvider";
import { FolderButton, InfoCard } from "./MetadataEditorParts";

export function VirtualTrackFacts({ track }: { track: TrackV2 }) {
  const { config } = useTheme();
  const index = track.trackIndex === undefined || track.trackIndex === null ? "?" : String(track.trackIndex + 1);
  return (
    <div className="flex flex-col gap-3">
      <InfoCard title="虚拟音轨">
        <div>{track.title || track.name}</div>
        <div className="text-xs" style={{ color: config.textMuted }}>
          音轨 #{index}
        </div>
      </InfoCard>
      <InfoCard
        title="源文件"
        action={track.sourceFilePath ? <FolderButton title="打开源文件所在文件夹" path={track.sourceFilePath} /> : null}
      >
        {track.sourceFilePath || track.absPath}
      </InfoCard>
      {track.cueFilePath ? (
        <InfoCard title="CUE 文件" action={<FolderButton title="打开 CUE 文件所在文件夹" path={track.cueFilePath} />}>
          {track.cueFilePath}
        </InfoCard>
      ) : (
        <InfoCard title="CUE 来源">内嵌 CUE（存储在音频文件元数据中）</InfoCard>
      )}
      <p className="text-xs" style={{ color: config.textMuted }}>
        虚拟音轨的元数据由 CUE 文件定义，无法直接修改。如需修改，请编辑对应的 CUE 文件。
      </p>
    </div>
  );
}
